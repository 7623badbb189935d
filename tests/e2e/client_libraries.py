#!/usr/bin/python3
"""Runs tsh bound to client libraries loaded from a directory (TSH_CLIENT_LIBRARIES).

The build tree holds the simulated libraries as shared libraries in lib/qubsim/ and, for
the tests, the same library without TavLExec and TavlStop in lib/qubsim-incomplete/.
  transcript.NAME  the transcript case cases/NAME run with the shared libraries: the whole
                   expected output, spool file and call trace are the built-in libraries'
  dialogue.NAME    the terminal dialogue NAME of terminal.py, likewise
  the others       a binding that fails: one fatal line naming what is missing, status 1;
                   an empty variable, which keeps the built-in libraries; and the symbols
                   the shared library exports

  client_libraries.py --tsh build/bin/tsh --root build NAME...   (no NAME: every case)
  client_libraries.py --list
"""
import dataclasses
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import run_case
import terminal
import listed  # the command line shared by the scripts that list their cases

HERE = Path(__file__).resolve().parent
HEADERS = [HERE.parent.parent / "clientlib" / h for h in ("qubapi.h", "qubtavl.h", "libtavl.h")]
VARIABLE = "TSH_CLIENT_LIBRARIES"
SHARED = "lib/qubsim"                 # under the build root
INCOMPLETE = "lib/qubsim-incomplete"  # the same without TavLExec and TavlStop
NO_FILE = "cannot open shared object file: No such file or directory"

# Login, users, sessions and errors; tables of the current library; tables and messages
# of the legacy one; message levels; both libraries in one run, with the call trace.
TRANSCRIPTS = ["server_stateful", "server_tables_current", "server_legacy_tables",
               "server_messages_levels", "server_legacy_after_current"]
# Calls of both libraries between printed lines, for the flush before every call.
FLUSHED = ["server_stateful", "server_legacy_tables"]
# Password changes: the core login's (the statement library then sees the new password)
# and the statement libraries' own, current and legacy.
DIALOGUES = ["server_password_expired", "server_password_must_change"]


class BoundCase(run_case.Case):
    """A transcript case run with TSH_CLIENT_LIBRARIES set to `directory`."""

    def __init__(self, name, directory):
        super().__init__(name)
        self.directory = directory

    def environment(self, root, workdir, tokens):
        env = super().environment(root, workdir, tokens)
        env[VARIABLE] = self.directory
        return env


def transcript(name, directory):
    """Runs a transcript case bound to `directory`; returns a problem or None."""
    def run(tsh, root):
        case = BoundCase(name, directory(root))
        problems = []
        for args in case.command_lines():
            problems += run_case.compare(case.expected(), case.run(tsh, root, args))
        return "\n".join(problems) or None
    return run


def traced_output(case, tsh, root):
    """Standard output of a case's first command line with the library's call trace
    written into it: each call's line lands after what the shell printed before the call."""
    with tempfile.TemporaryDirectory(prefix="tsh-e2e-libraries-") as tmp:
        workdir = Path(tmp)
        tokens = case.prepare(workdir)
        env = dict(case.environment(root, workdir, tokens), QUBEON_TRACE="/dev/stdout")
        args = [run_case.substitute(a, tokens) for a in case.command_lines()[0]]
        return subprocess.run([tsh] + args, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=run_case.HANG_GUARD_SECONDS).stdout


def flushed(name):
    """The output is flushed before every call, as with the built-in libraries: the call
    trace interleaves with the transcript in the same places."""
    def run(tsh, root):
        built_in = traced_output(run_case.Case(name), tsh, root)
        bound = traced_output(BoundCase(name, str(root / SHARED)), tsh, root)
        return None if bound == built_in else run_case.diff("output", built_in, bound)
    return run


def dialogue(name):
    """Runs a terminal dialogue bound to the shared libraries; returns a problem or None."""
    def run(tsh, root):
        steps = terminal.DIALOGUES[name]
        env = dict(steps.env, **{VARIABLE: str(root / SHARED)})
        terminal.DIALOGUES[name] = dataclasses.replace(steps, env=env)
        return terminal.run_dialogue(name, tsh, root)
    return run


def fatal(make_directory, line):
    """A binding that fails: tsh prints one fatal line and ends with status 1.

    make_directory(root, tmp) gives the directory; line(directory) what follows
    "Client libraries in DIRECTORY: ".
    """
    def run(tsh, root):
        with tempfile.TemporaryDirectory(prefix="tsh-e2e-libraries-") as tmp:
            directory = make_directory(root, Path(tmp))
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KELVAPATH": str(root),
                   "LC_ALL": "C.UTF-8", "HOME": tmp, VARIABLE: directory}
            env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
            proc = subprocess.run([tsh], cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=run_case.HANG_GUARD_SECONDS)
            want = "\n      TSH Fatal Error: Client libraries in %s: %s\n\n" % (
                directory, line(directory))
            problems = []
            if proc.stdout != want.encode():
                problems.append(run_case.diff("stdout", want.encode(), proc.stdout))
            if proc.stderr:
                problems.append(run_case.diff("stderr", b"", proc.stderr))
            if proc.returncode != 1:
                problems.append("exit status: expected 1, actual %d" % proc.returncode)
            return "\n".join(problems) or None
    return run


def unloadable_files(root, tmp):
    """libqubapi.so the real library, libqubtavl.so absent, libtavl.so not a library."""
    (tmp / "libqubapi.so").symlink_to(root / SHARED / "libqubsim.so")
    (tmp / "libtavl.so").write_text("This is no shared library, only text.\n" * 4)
    return str(tmp)


def exports(tsh, root):
    """The shared library exports exactly the functions the three headers declare."""
    declared = set()
    for header in HEADERS:
        declared |= set(re.findall(r"^int (\w+)\(", header.read_text(), re.M))
    listing = subprocess.run(["nm", "-D", "--defined-only", str(root / SHARED / "libqubsim.so")],
                             capture_output=True, text=True, check=True).stdout
    exported = {line.split()[-1] for line in listing.splitlines() if line.strip()}
    if exported == declared:
        return None
    return "exported but not declared: %s\ndeclared but not exported: %s" % (
        sorted(exported - declared), sorted(declared - exported))


CASES = {"transcript." + name: transcript(name, lambda root: str(root / SHARED))
         for name in TRANSCRIPTS}
CASES.update({"dialogue." + name: dialogue(name) for name in DIALOGUES})
CASES.update({"flushed." + name: flushed(name) for name in FLUSHED})
CASES.update({
    # An empty variable is no directory: the built-in libraries answer.
    "empty_is_built_in": transcript("server_stateful", lambda root: ""),
    # Every function missing is named, from both statement libraries, in one line.
    "incomplete_library": fatal(lambda root, tmp: str(root / INCOMPLETE),
                                lambda d: "missing functions TavLExec, TavlStop"),
    "absent_directory": fatal(lambda root, tmp: str(tmp / "absent"),
                              lambda d: "No such file or directory"),
    "not_a_directory": fatal(lambda root, tmp: str(root / SHARED / "libqubsim.so"),
                             lambda d: "Not a directory"),
    # Every file that cannot be loaded is named, with the loader's reason.
    "unloadable_files": fatal(unloadable_files, lambda d: (
        "cannot load libqubtavl.so: %s; cannot load libtavl.so: invalid ELF header" % NO_FILE)),
    "exports": exports,
})



if __name__ == "__main__":
    sys.exit(listed.main(__doc__, CASES, lambda name, tsh, root: CASES[name](tsh, root)))
