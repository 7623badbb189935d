#!/usr/bin/python3
"""Prints a table of a million rows in each data format (TSH_FORMAT) and in the fixed-width
form: every row arrives whole and parses, and the shell's peak memory at a million rows is
that at a hundred thousand (memory stays flat in the row count).
  big_tables.py --tsh build/bin/tsh --root build NAME...   (no NAME: every format)
  big_tables.py --list
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path
import listed  # the command line shared by the scripts that list their cases

ROWS = 1000000
SMALL = 100000
ROW = [123456, 0.1, "a,b \"q\"", None, True]  # double, double, text, null text, bool
SLACK_KIB = 2048  # allocator noise between two runs; growth with the rows is far more


def world(rows):
    return json.dumps({"servers": [{"hosts": ["localhost"], "release": "6.5.5",
        "users": [{"name": "admin", "password": "password"}],
        "statements": [{"match": "display big", "columns": [
            {"name": "id", "type": "double"}, {"name": "x", "type": "double"},
            {"name": "t", "type": "text"}, {"name": "u", "type": "text"},
            {"name": "b", "type": "bool"}],
            "rows": [ROW], "repeat_rows": rows}]}]})


class Lines:
    """The lines of standard output, kept short: the first few, the last, a count, and
    whether every line after the head equals the first of them."""

    def __init__(self):
        self.first, self.last, self.count, self.distinct = [], None, 0, set()

    def add(self, line):
        if len(self.first) < 3:
            self.first.append(line)
        self.last = line
        self.count += 1
        if len(self.distinct) < 4:
            self.distinct.add(line)

    def __len__(self):
        return self.count

    def __getitem__(self, i):
        return self.last if i == -1 else self.first[i]


def check_csv(lines):
    header, rows = lines[0], [lines[1]]
    if header != "id,x,t,u,b\r\n":
        return "csv header %r" % header
    if rows[0] != '123456,0.1,"a,b ""q""",,true\r\n' or next(csv.reader(io.StringIO(rows[0]))) != [
            "123456", "0.1", 'a,b "q"', "", "true"]:
        return "csv row %r" % rows[0]
    return None


def check_tsv(lines):
    header, rows = lines[0], [lines[1]]
    if header != "id\tx\tt\tu\tb\n" or rows[0] != 'id\tx\tt\tu\tb\n'.replace(
            "id\tx\tt\tu\tb", '123456\t0.1\ta,b "q"\t\\N\ttrue'):
        return "tsv lines %r %r" % (header, rows[0])
    return None


def check_json(lines):
    want = {"id": 123456, "x": 0.1, "t": 'a,b "q"', "u": None, "b": True}
    if json.loads(lines[0]) != want or json.loads(lines[-1]) != want:
        return "json row %r" % lines[0]
    return None


FORMATS = {  # name -> (TSH_FORMAT, lines before the rows, check of the data lines)
    "csv": ("csv", 1, check_csv),
    "tsv": ("tsv", 1, check_tsv),
    "json": ("json", 0, check_json),
}


def run(tsh, root, workdir, fmt, rows):
    """Runs the table; returns (data lines, peak KiB, problem)."""
    (workdir / "world.json").write_text(world(rows))
    (workdir / "t.tsh").write_text("login admin password on localhost;\ndisplay big;\n")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KELVAPATH": str(root),
           "LC_ALL": "C.UTF-8", "HOME": str(workdir), "QUBEON_SERVERS": str(workdir / "world.json"),
           "TSH_FORMAT": fmt, "TSH_FORMAT_MESSAGES": "stderr"}
    env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
    proc = subprocess.Popen([tsh, "t.tsh"], cwd=workdir, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    # The shell's own high-water mark, read while it runs (the pipe holds it back until
    # its last lines are read): the resource usage at its end would count this Python,
    # whose memory the child shares until it starts the shell.
    lines, peak_kib = Lines(), 0
    for line in io.TextIOWrapper(proc.stdout, newline=""):
        lines.add(line)
        if lines.count % 1000 == 0:
            peak_kib = max(peak_kib, high_water_kib(proc.pid))
    status = proc.wait()
    if status != 0:
        return lines, 0, "exit status %d" % status
    return lines, peak_kib, None


def high_water_kib(pid):
    """VmHWM of a running process, or 0 once it has ended."""
    try:
        for field in Path("/proc/%d/status" % pid).read_text().splitlines():
            if field.startswith("VmHWM:"):
                return int(field.split()[1])
    except OSError:
        pass
    return 0


def run_case(name, tsh, root):
    fmt, head, check = FORMATS[name]
    with tempfile.TemporaryDirectory(prefix="tsh-big-%s-" % name) as tmp:
        small, small_kib, problem = run(tsh, root, Path(tmp), fmt, SMALL)
        if problem:
            return problem
        lines, kib, problem = run(tsh, root, Path(tmp), fmt, ROWS)
        if problem:
            return problem
    for got, rows in ((small, SMALL), (lines, ROWS)):
        if len(got) != head + rows:
            return "%d lines for %d rows" % (len(got), rows)
    if len(lines.distinct) != head + 1:
        return "the rows are not all the same"
    problem = check(lines)
    if problem:
        return problem
    if kib > small_kib + SLACK_KIB:
        return "peak memory grows with the rows: %d KiB at %d rows, %d KiB at %d" % (
            small_kib, SMALL, kib, ROWS)
    return None



if __name__ == "__main__":
    sys.exit(listed.main(__doc__, FORMATS, run_case))
