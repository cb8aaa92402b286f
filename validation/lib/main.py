"""validation/run.sh: runs one experiment of the suite, full or quick, and
writes its figures and verdict. Exit status: 0 the verdict holds, 1 it fails
its tolerance, 2 the experiment could not run, 77 skipped (a package missing)."""

import argparse
import importlib
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "experiments"))

EXPERIMENTS = ["barchan_speed", "coarsening", "hop_length", "vegetation", "drift_direction"]


def missing_packages():
    missing = []
    for module, package in (("numpy", "python3-numpy"), ("scipy", "python3-scipy"),
                            ("matplotlib", "python3-matplotlib")):
        try:
            importlib.import_module(module)
        except ImportError:
            missing.append(package)
    return missing


def summary(name):
    """The first line of an experiment's description, read without importing it."""
    text = (HERE.parent / "experiments" / f"{name}.py").read_text()
    return text.split('"""')[1].strip().splitlines()[0]


def main(argv):
    parser = argparse.ArgumentParser(prog="validation/run.sh",
                                     description="Runs one experiment of vegdune's validation suite.")
    parser.add_argument("name", nargs="?", help="the experiment (--list names them)")
    parser.add_argument("--list", action="store_true", help="name the experiments and what each measures")
    parser.add_argument("--quick", action="store_true", help="the seconds-long form that CI runs")
    parser.add_argument("--out", help="where figures and verdict go (default scratch/validation/NAME)")
    parser.add_argument("--seed-offset", type=int, default=0, metavar="K",
                        help="run every member with its seed plus K: the same experiment on other seeds")
    args = parser.parse_args(argv)
    if args.list:
        for name in EXPERIMENTS:
            print(f"{name:16s} {summary(name)}")
        return 0
    if args.name not in EXPERIMENTS:
        import difflib
        near = difflib.get_close_matches(args.name or "", EXPERIMENTS, 1, 0.5)
        if not args.name:
            text = "give an experiment: " + ", ".join(EXPERIMENTS) + " (--list says what each measures)"
        else:
            text = f'"{args.name}" is no experiment' + (f"; did you mean {near[0]}?" if near else
                                                         ": " + ", ".join(EXPERIMENTS))
        print(f"validation/run.sh: {text}", file=sys.stderr)
        return 2
    missing = missing_packages()
    if missing:
        print(f"skipped: {args.name} needs {', '.join(missing)} (scripts/setup.sh installs them)")
        return 77
    from programs import REPO, ProgramMissing
    from verdict import Verdict
    out = Path(args.out) if args.out else REPO / "scratch" / "validation" / (args.name + ("_quick" if args.quick else ""))
    out.mkdir(parents=True, exist_ok=True)
    verdict = Verdict(args.name, args.quick, out)
    start = time.time()
    try:
        experiment = importlib.import_module(args.name)
        if args.seed_offset:
            for cfg in (experiment.FULL, experiment.QUICK):
                for key in [k for k in cfg if k.endswith("seeds")]:
                    cfg[key] = [s + args.seed_offset for s in cfg[key]]
            verdict.note(f"seeds offset by {args.seed_offset}")
        experiment.run(out, args.quick, verdict)
    except ProgramMissing as e:
        print(f"validation/run.sh: {args.name}: {e}", file=sys.stderr)
        return 2
    except RuntimeError as e:
        print(f"validation/run.sh: {args.name}: {e}", file=sys.stderr)
        return 2
    status = verdict.write(time.time() - start)
    print(f"verdict and figures in {out}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
