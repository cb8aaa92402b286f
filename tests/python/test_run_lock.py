"""The module's save and write take the run directory's lock, as the programs do."""

import fcntl
import os

import pytest

from conftest import make_run


def test_save_and_write_are_refused_where_a_run_works_and_go_on_once_it_is_gone(vegdune, tmp_path):
    where = make_run(tmp_path / "run", "--size", "5x4", "--iterations", "2")
    run = vegdune.load(where)
    lock = where / ".vegdune.lock"
    with open(lock, "w") as holder:
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        holder.write("4242 vegdune-run\n")
        holder.flush()
        for act in (run.save, lambda: run.write(where, force=True)):
            with pytest.raises(ValueError, match=r"^Run directory in use: .*run is being worked on by vegdune-run "
                                                 r"\(process 4242\); one run a directory at a time, nothing was "
                                                 r"changed$"):
                act()
        assert not (where / "outputheights.txt").exists()
    # The holder gone (its lock file left behind, as a killed run leaves it), the save goes on.
    run.save()
    assert (where / "outputheights.txt").exists()
    assert not lock.exists()
