#!/usr/bin/python3
"""Runs the benchmark scripts of bench/ at tiny sizes, so that they keep working: each case
is a command line of a script beside the exit status and the shape of the lines it must
print (the workload and case, a figure with its unit: never the figures themselves).

  bench_scripts.py --tsh build/bin/tsh --root build NAME...   (no NAME: every case)
  bench_scripts.py --list
"""
import re
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path
import listed  # the command line shared by the scripts that list their cases

TOP = Path(__file__).resolve().parents[2]
WORKLOADS = TOP / "bench" / "workloads.sh"
TINY = ["--quick", "--runs", "1", "--statements", "1000", "--rows", "1000"]
WAIT_GUARD_SECONDS = 300  # ends a script that hangs; not a check on speed

NUMBER = r"\d+\.\d+"
MIB = NUMBER + " MiB"


def figure(unit):
    """A median and its spread in `unit`, as printed for one binary."""
    return r"%s %s +%s\.\.%s %s" % (NUMBER, unit, NUMBER, NUMBER, unit)


def paired(unit):
    """Two medians in `unit` and the median of the time ratios with their spread."""
    return r"%s %s +%s %s +%s \(%s\.\.%s\)" % (NUMBER, unit, NUMBER, unit, NUMBER, NUMBER,
                                              NUMBER)


# The workload lines of workloads.sh in order: label, unit.
WORKLOAD_LINES = [("W1 start-up and shutdown, empty script", "ms"),
                  ("W2 1,000 x echo 'x';", "M stmt/s")] + [
                 ("W3 1,000 rows x 5, " + case, "M rows/s")
                 for case in ("table", "TSH_FORMAT=csv", "TSH_FORMAT=tsv", "TSH_FORMAT=json")]


def workload_lines(both):
    """Patterns of the workload lines: for one binary, or for two run in turn (--vs)."""
    return [r"%s +%s +%s +1" % (re.escape(label),
                                paired(re.escape(unit)) if both else figure(re.escape(unit)),
                                MIB + " +" + MIB if both else MIB)
            for label, unit in WORKLOAD_LINES]


# A stand-in for tsh that ends well with its closing line but prints nothing else.
SILENT_TSH = '#!/bin/sh\nprintf "\\n  TavL Shell completed\\n\\n"\n'


@dataclass
class Case:
    args: list        # after the script; TSH and ROOT: the binary under test and its root,
                      # SILENT: the stand-in below
    status: int
    lines: list       # patterns of the lines that start with "W", whole and in order
    stderr: str = ""  # a pattern the standard error must match


CASES = {
    # One binary: a line for each workload and case.
    "workloads_one_binary": Case(TINY + ["TSH", "ROOT"], 0, workload_lines(False)),
    # Two binaries in turn (--vs): both medians and the ratio on each line.
    "workloads_vs": Case(TINY + ["--vs", "TSH", "TSH", "ROOT"], 0, workload_lines(True)),
    # A binary that ends well without printing what the workload asks stops the script
    # at its untimed run, with the count that differed.
    "workloads_wrong_output": Case(TINY + ["--vs", "SILENT", "TSH", "ROOT"], 1,
                                   workload_lines(True)[:1],
                                   r"workloads: FAILED: W2 1,000 x echo 'x'; \(\S*/bin/tsh\) "
                                   r"printed 0 lines with 'x' \(of 3 lines\), not 1000\n"),
}


def run_case(name, tsh, root):
    case = CASES[name]
    with tempfile.TemporaryDirectory(prefix="tsh-bench-") as tmp:
        silent = Path(tmp) / "silent"
        (silent / "bin").mkdir(parents=True)
        (silent / "locale").mkdir()
        (silent / "bin" / "tsh").write_text(SILENT_TSH)
        (silent / "bin" / "tsh").chmod(0o755)
        named = {"TSH": tsh, "ROOT": str(root), "SILENT": str(silent / "bin" / "tsh")}
        args = [named.get(a, a) for a in case.args]
        try:
            run = subprocess.run([str(WORKLOADS)] + args, capture_output=True, text=True,
                                 timeout=WAIT_GUARD_SECONDS, cwd=tmp)
        except subprocess.TimeoutExpired:
            return "bench/workloads.sh did not end"
    said = "\nstdout:\n%s\nstderr:\n%s" % (run.stdout, run.stderr)
    if run.returncode != case.status:
        return "exit status %d, expected %d%s" % (run.returncode, case.status, said)
    got = [line for line in run.stdout.splitlines() if line.startswith("W")]
    if len(got) != len(case.lines) or not all(
            re.fullmatch(want, line) for want, line in zip(case.lines, got)):
        return "workload lines differ: expected\n  %s%s" % ("\n  ".join(case.lines), said)
    if case.stderr and not re.fullmatch(case.stderr, run.stderr):
        return "standard error differs: expected %r%s" % (case.stderr, said)
    if not case.stderr and run.stderr:
        return "standard error not empty%s" % said
    return None


if __name__ == "__main__":
    sys.exit(listed.main(__doc__, CASES, run_case))
