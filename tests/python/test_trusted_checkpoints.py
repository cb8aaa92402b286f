"""A checkpoint resumed in its run directory must be of that directory's run."""

import pytest

from conftest import make_run


def test_a_checkpoint_of_other_parameters_is_not_resumed_in_the_run_directory(vegdune, tmp_path):
    where = make_run(tmp_path / "run", "--size", "8x6", "--iterations", "4")
    run = vegdune.load(where)
    run.parameters = {"p_sand": 0.5}
    path = run.checkpoint()  # in where/checkpoints/, with the digests of where's inputs
    with pytest.raises(ValueError, match=r"^Checkpoint of another run: .* holds parameters other than those of the "
                                         r"run's parameter file$"):
        vegdune.resume(path)
