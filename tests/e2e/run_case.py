#!/usr/bin/python3
"""Runs end-to-end transcript cases of tsh and compares everything it prints byte for byte.

A case NAME is a group of files side by side in cases/ (only NAME.out is required):
  NAME.tsh       the script; copied into the case's working directory under that name
  NAME.args      the command line after `tsh`, one argument per line (default: @SCRIPT
                 when NAME.tsh exists, else no arguments)
  NAME.cmdlines  instead of NAME.args: a table of command lines, one per line, written as
                 `tsh ARG ...` with shell quoting; each row must give the same transcript
  NAME.stdin     fed to standard input (default: /dev/null)
  NAME.env       extra environment lines VAR=value; `VAR=` removes VAR
  NAME.out       whole expected standard output
  NAME.err       expected standard error (default: empty)
  NAME.status    expected exit status (default: 0)
  NAME.spool     expected content of spool.log, the spool file the script writes
  NAME.trace     expected trace of the client-library calls: the case runs with
                 QUBEON_TRACE naming trace.log in its working directory
  NAME.files/    files copied into the working directory before the run (links as links)
In arguments and environment values @SCRIPT is the script's name, @FIXTURES the fixtures
directory and @TMP the working directory. In every file {{TEXT*N}} stands for TEXT
repeated N times (for statements near the size limit); diffs use the same notation.

Each run gets a fresh temporary working directory, a clean environment (PATH, KELVAPATH =
the build root, LC_ALL=C.UTF-8, HOME = the working directory) and a new session, so the
shell has no controlling terminal. `--update` rewrites the expected files from the actual
output, for review: expectations are written by hand first.
"""
import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
from difflib import unified_diff
from pathlib import Path

HERE = Path(__file__).resolve().parent
CASES = HERE / "cases"
FIXTURES = HERE / "fixtures"
SPOOL_FILE = "spool.log"
TRACE_FILE = "trace.log"
HANG_GUARD_SECONDS = 120  # ends a shell that never returns; not a check on speed
PASSED_ENV = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
REPEAT = re.compile(rb"\{\{(.+?)\*(\d+)\}\}", re.S)
LONG_RUN = re.compile(rb"([^\n])\1{39,}")


def expand(data):
    """Replaces every {{TEXT*N}} by TEXT repeated N times."""
    return REPEAT.sub(lambda m: m.group(1) * int(m.group(2)), data)


def compress(data):
    """Writes runs of 40 or more equal bytes as {{C*N}}: the inverse of expand()."""
    return LONG_RUN.sub(lambda m: b"{{%s*%d}}" % (m.group(1), len(m.group(0))), data)


def visible(line):
    """One line of output as text, control characters and non-ASCII bytes escaped."""
    named = {0x0A: "\\n", 0x0D: "\\r", 0x09: "\\t", 0x08: "\\b", 0x1B: "\\e"}
    return "".join(named.get(b, chr(b) if 0x20 <= b < 0x7F else "\\x%02x" % b)
                   for b in compress(line))


def split_lines(data):
    """Splits at line feeds only, keeping them (a CR stays part of its line)."""
    parts = data.split(b"\n")
    return [p + b"\n" for p in parts[:-1]] + ([parts[-1]] if parts[-1] else [])


def diff(what, expected, actual):
    """A unified diff of two byte strings, with visible escapes."""
    lines = unified_diff([visible(x) for x in split_lines(expected)],
                         [visible(x) for x in split_lines(actual)],
                         "expected " + what, "actual " + what, lineterm="")
    return "\n".join(lines)


class Case:
    """The files of one case and how to run it."""

    def __init__(self, name):
        self.name = name
        if not self.path(".out").exists():
            raise SystemExit("no such case: %s (missing %s)" % (name, self.path(".out")))

    def path(self, ext):
        return CASES / (self.name + ext)

    def read(self, ext, default=None):
        p = self.path(ext)
        return expand(p.read_bytes()) if p.exists() else default

    def command_lines(self):
        """Every command line (list of arguments after `tsh`) this case runs."""
        table = self.read(".cmdlines")
        if table is not None:
            rows = [shlex.split(line) for line in table.decode().splitlines()
                    if line.strip() and not line.lstrip().startswith("#")]
            if any(row[0] != "tsh" for row in rows):
                raise SystemExit("%s.cmdlines: every row starts with tsh" % self.name)
            return [row[1:] for row in rows]
        args = self.read(".args")
        if args is not None:
            return [args.decode().splitlines()]
        return [["@SCRIPT"]] if self.path(".tsh").exists() else [[]]

    def expected(self):
        """Expected (stdout, stderr, status, spool content or None, trace or None)."""
        status = int(self.read(".status", b"0").decode().strip())
        return (self.read(".out"), self.read(".err", b""), status, self.read(".spool"),
                self.read(".trace"))

    def prepare(self, workdir):
        """Fills the working directory; returns the token replacements."""
        script = self.read(".tsh")
        if script is not None:
            (workdir / (self.name + ".tsh")).write_bytes(script)
        files = self.path(".files")
        if files.is_dir():
            shutil.copytree(files, workdir, dirs_exist_ok=True, symlinks=True)
        return {"@SCRIPT": self.name + ".tsh", "@FIXTURES": str(FIXTURES), "@TMP": str(workdir)}

    def environment(self, root, workdir, tokens):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KELVAPATH": str(root),
               "LC_ALL": "C.UTF-8", "HOME": str(workdir)}
        env.update({k: os.environ[k] for k in PASSED_ENV if k in os.environ})
        if self.path(".trace").exists():
            env["QUBEON_TRACE"] = str(workdir / TRACE_FILE)
        for line in (self.read(".env", b"").decode().splitlines()):
            if not line.strip() or line.startswith("#"):
                continue
            key, _, value = line.partition("=")
            if value:
                env[key] = substitute(value, tokens)
            else:
                env.pop(key, None)
        return env

    def run(self, tsh, root, args):
        """Runs tsh once; returns (stdout, stderr, status, spool or None, trace or None)."""
        with tempfile.TemporaryDirectory(prefix="tsh-e2e-%s-" % self.name) as tmp:
            workdir = Path(tmp)
            tokens = self.prepare(workdir)
            stdin = self.read(".stdin")
            proc = subprocess.Popen(
                [tsh] + [substitute(a, tokens) for a in args], cwd=workdir,
                env=self.environment(root, workdir, tokens),
                stdin=subprocess.DEVNULL if stdin is None else subprocess.PIPE,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
            try:
                out, err = proc.communicate(stdin, timeout=HANG_GUARD_SECONDS)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                out, err = proc.communicate()
                err += b"\n[e2e: killed after %d s without ending]\n" % HANG_GUARD_SECONDS
            spool, trace = workdir / SPOOL_FILE, workdir / TRACE_FILE
            return (out, err, proc.returncode, spool.read_bytes() if spool.exists() else None,
                    trace.read_bytes() if trace.exists() else None)

    def update(self, actual):
        """Rewrites the expected files from one run's actual output."""
        out, err, status, spool, trace = actual
        if self.path(".out").is_symlink():
            return  # an expectation kept elsewhere (the manual page) is not rewritten
        self.path(".out").write_bytes(compress(out))
        for ext, data, keep in ((".err", compress(err), err), (".status", b"%d\n" % status, status)):
            if keep:
                self.path(ext).write_bytes(data)
            elif self.path(ext).exists():
                self.path(ext).unlink()
        for ext, data in ((".spool", spool), (".trace", trace)):
            if self.path(ext).exists():
                self.path(ext).write_bytes(compress(data or b""))


def substitute(text, tokens):
    for token, value in tokens.items():
        text = text.replace(token, value)
    return text


def compare(expected, actual):
    """The list of differences between the expected and the actual run, as text."""
    out, err, status, spool, trace = expected
    a_out, a_err, a_status, a_spool, a_trace = actual
    problems = []
    if a_out != out:
        problems.append(diff("stdout", out, a_out))
    if a_err != err:
        problems.append(diff("stderr", err, a_err))
    if a_status != status:
        problems.append("exit status: expected %d, actual %d" % (status, a_status))
    if spool is not None and a_spool is None:
        problems.append("spool file %s was not written" % SPOOL_FILE)
    elif spool is not None and a_spool != spool:
        problems.append(diff(SPOOL_FILE, spool, a_spool))
    if trace is not None and a_trace != trace:
        problems.append(diff(TRACE_FILE, trace, a_trace or b""))
    return problems


def run_case(name, tsh, root, update):
    """Runs every command line of a case; prints PASS or FAIL with diffs; True on pass."""
    case = Case(name)
    passed = True
    for number, args in enumerate(case.command_lines()):
        actual = case.run(tsh, root, args)
        if update and number == 0:
            case.update(actual)
        problems = compare(case.expected(), actual)
        if problems:
            passed = False
            print("FAIL %s: tsh %s" % (name, shlex.join(args)))
            print("\n".join(problems))
    print("%s %s" % ("PASS" if passed else "FAIL", name))
    return passed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tsh", required=True, help="the tsh binary to test")
    parser.add_argument("--root", required=True, help="installation root (KELVAPATH)")
    parser.add_argument("--update", action="store_true",
                        help="rewrite the expected files from the actual output")
    parser.add_argument("cases", nargs="*", help="case names (default: all)")
    opts = parser.parse_args()
    names = opts.cases or sorted(p.stem for p in CASES.glob("*.out"))
    tsh = str(Path(opts.tsh).resolve())
    results = [run_case(n, tsh, Path(opts.root).resolve(), opts.update) for n in names]
    if len(results) > 1:
        print("%d passed, %d failed" % (results.count(True), results.count(False)))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
