"""An experiment's verdict: what was measured, with its interval, against what
the literature reports, and whether the tolerance of this form holds."""

import json
import sys
from pathlib import Path


class Verdict:
    """Collects the checks of one experiment and writes verdict.json and verdict.md."""

    def __init__(self, name, quick, out):
        self.name, self.quick, self.out = name, quick, Path(out)
        self.checks, self.results, self.notes, self.figures = [], {}, [], []

    def check(self, what, measured, holds, tolerance):
        """A check of the tolerance: `what` in words, the measured value in
        words with its interval, whether it holds, and the tolerance applied."""
        self.checks.append({"what": what, "measured": measured, "holds": bool(holds), "tolerance": tolerance})

    def note(self, text):
        self.notes.append(text)

    def figure(self, path):
        self.figures.append(Path(path).name)

    @property
    def holds(self):
        return all(c["holds"] for c in self.checks)

    def write(self, elapsed):
        self.results["elapsed_seconds"] = round(elapsed, 1)
        record = {"experiment": self.name, "form": "quick" if self.quick else "full", "holds": self.holds,
                  "checks": self.checks, "results": self.results, "notes": self.notes, "figures": self.figures}
        (self.out / "verdict.json").write_text(json.dumps(record, indent=2, default=float) + "\n")
        lines = [f"# {self.name} ({record['form']} form): {'holds' if self.holds else 'FAILS'}", ""]
        for c in self.checks:
            lines.append(f"- {'holds' if c['holds'] else 'FAILS'}: {c['what']}: {c['measured']} "
                         f"(tolerance: {c['tolerance']})")
        lines += [""] + [f"Note: {n}" for n in self.notes]
        lines += [f"Figure: {f}" for f in self.figures] + [f"Time: {elapsed:.0f} s", ""]
        (self.out / "verdict.md").write_text("\n".join(lines))
        sys.stdout.write("\n".join(lines))
        return 0 if self.holds else 1
