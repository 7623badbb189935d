#!/usr/bin/python3
"""Runs tsh on hostile input: it must work or end with a clear error line, never crash.

Each case in CASES makes its input in a fresh working directory (scripts, world files,
command line, standard input) and runs the built tsh once, or drives it in its own way
(signals, a pseudo-terminal, a pipe that closes). Every run must end on its own (a hang
guard kills it otherwise), by exit or by the signal the case expects, with no sanitizer
report on standard error; its standard output must match the case's patterns (the clear
error line, or the normal end), and a spool file it wrote must be a piece of the console
output, unbroken.

  hostile.py --tsh build/bin/tsh --root build NAME...   (no NAME: every case)
  hostile.py --list
"""
import json
import os
import random
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path
import listed  # the command line shared by the scripts that list their cases

try:
    import pexpect  # Debian's python3-pexpect
except ImportError:
    pexpect = None

HERE = Path(__file__).resolve().parent
HANG_GUARD_SECONDS = 120  # ends a shell that never returns; not a check on speed
SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"runtime error:", b"LeakSanitizer")
SPOOL = "spool.log"
COMPLETED = rb"\n  TavL Shell completed\n\n\Z"
LOGIN = ["-l", "admin", "password"]
WORLD_ENV = {"QUBEON_SERVERS": "@world.json"}
MB = 1024 * 1024


def world(*statements, users=None, messages_text=None):
    """A world file with one current server (admin/password) and these statements."""
    return json.dumps({"servers": [{
        "hosts": ["localhost", "127.0.0.1"], "release": "6.5.5",
        "users": users or [{"name": "admin", "password": "password"}],
        "statements": list(statements)}]})


def table(match, columns, rows, **more):
    """A statement answering with a table of text columns."""
    return dict({"match": match, "columns": [{"name": c, "type": "text"} for c in columns],
                 "rows": rows}, **more)


def nested_chain(depth):
    """Scripts s0.tsh .. s{depth-1}.tsh, each running the next; the last echoes."""
    files = {"s%d.tsh" % i: "tsh s%d.tsh;\n" % (i + 1) for i in range(depth - 1)}
    files["s%d.tsh" % (depth - 1)] = "echo deepest;\n"
    files["top.tsh"] = "tsh s0.tsh;\necho back at the top;\n"
    return files


@dataclass
class Case:
    files: dict                 # name -> str or bytes, put in the working directory
    args: list                  # command line after tsh; @NAME names a file of the case
    expect: list                # regular expressions (bytes) the whole stdout must match
    env: dict = field(default_factory=dict)
    status: object = None       # expected exit status, or None for any exit
    runner: object = None       # a function(case, tsh, root, workdir) -> problem or None


# ---- runs that need more than one plain run -------------------------------------------

def start(tsh, root, workdir, args, env=None, **popen):
    return subprocess.Popen([tsh] + args, cwd=workdir, env=environment(root, workdir, env or {}),
                            start_new_session=True, **popen)


def environment(root, workdir, extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KELVAPATH": str(root),
           "LC_ALL": "C.UTF-8", "HOME": str(workdir), "TERM": "dumb"}
    env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
    env.update({k: substitute(v, workdir) for k, v in extra.items()})
    return env


def substitute(text, workdir):
    return re.sub(r"@([\w.-]+)", lambda m: str(Path(workdir) / m.group(1)), text)


def read_until(stream, text):
    """Reads from a pipe until `text` arrived, the pipe ended or the guard ran out."""
    got, deadline = b"", time.monotonic() + HANG_GUARD_SECONDS
    while text not in got:
        ready, _, _ = select.select([stream], [], [], max(0, deadline - time.monotonic()))
        chunk = os.read(stream.fileno(), 65536) if ready else b""
        if not chunk:
            break
        got += chunk
    return got


def finish(proc, stderr=b""):
    """Waits for the end under the guard; returns (status, problem or None)."""
    try:
        proc.wait(timeout=HANG_GUARD_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return proc.returncode, "hung: killed after %d s" % HANG_GUARD_SECONDS
    return proc.returncode, sanitizer_problem(stderr)


def sanitizer_problem(stderr):
    for mark in SANITIZER_MARKS:
        if mark in stderr:
            return "sanitizer report on stderr:\n" + stderr.decode(errors="replace")[-3000:]
    return None


def whole_row_end(spool, row):
    """None when the spool file is non-empty and ends on a whole row of the table."""
    if not spool:
        return "the spool file is empty"
    last = spool.split(b"\n")[-2] if spool.endswith(b"\n") else None
    if last is None or not re.fullmatch(row, last):
        return "the spool file does not end on a whole row: %r" % spool[-120:]
    return None


def signal_during_table(sig, statement, row):
    """Runs a spooled table with stdout to a pipe, sends `sig` after some rows arrived:
    the spool file must be exactly the end of what the pipe delivered, on a whole row."""
    def run(case, tsh, root, workdir):
        proc = start(tsh, root, workdir, LOGIN + ["table.tsh"], WORLD_ENV,
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The pipe is read all the time, so that the shell is busy printing, not blocked
        # on a full pipe, when the signal comes.
        chunks = []
        reader = threading.Thread(target=lambda: chunks.extend(iter(
            lambda: os.read(proc.stdout.fileno(), 65536), b"")))
        reader.start()
        deadline = time.monotonic() + HANG_GUARD_SECONDS
        while sum(c.count(b"\n") for c in list(chunks)) < 50 and time.monotonic() < deadline:
            time.sleep(0.01)
        proc.send_signal(sig)
        status, problem = finish(proc, proc.stderr.read())
        reader.join()
        got = b"".join(chunks)
        if problem:
            return problem
        if status != -sig:
            return "ended with %s, not by signal %d" % (status, sig)
        spool = (workdir / SPOOL).read_bytes()
        if not got.endswith(spool):
            return "the spool file is not what the pipe delivered last:\n  spool %r\n  pipe  %r" % (
                spool[-200:], got[-200:])
        return whole_row_end(spool, row)
    return Case({"table.tsh": "spool on to %s;\n%s;\necho never;\n" % (SPOOL, statement),
                 "world.json": TABLE_WORLD}, [], [], runner=run)


def head_of_large_table(case, tsh, root, workdir):
    """`tsh script | head -1`: the reader goes away while millions of rows print."""
    proc = start(tsh, root, workdir, LOGIN + ["table.tsh"], WORLD_ENV,
                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = proc.stdout.readline()
    proc.stdout.close()
    status, problem = finish(proc, proc.stderr.read())
    if problem:
        return problem
    if first != b"\n":
        return "unexpected first line %r" % first
    if status not in (0, -signal.SIGPIPE):
        return "ended with %s, not quietly or by SIGPIPE" % status
    return None


def password_not_in_process_list(args):
    """A shell waiting for statements on an open pipe: its argument vector, as the
    process list reads it, no longer holds the password given on the command line."""
    def run(case, tsh, root, workdir):
        proc = start(tsh, root, workdir, args + ["-i"], WORLD_ENV, stdin=subprocess.PIPE,
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The session message is flushed before the shell waits for the first statement.
        out = read_until(proc.stdout, b"Session 1 opened")
        cmdline = Path("/proc/%d/cmdline" % proc.pid).read_bytes()
        proc.stdin.close()
        out += proc.stdout.read()
        status, problem = finish(proc, proc.stderr.read())
        if problem:
            return problem
        if b"S3cret-Pw" in cmdline or b"admin" not in cmdline:
            return "argument vector while running: %r" % cmdline
        if b"Session 1 opened" not in out or status != 0:
            return "the login with the kept password failed (status %s): %r" % (status, out)
        return None
    return Case({"world.json": world(users=[{"name": "admin", "password": "S3cret-Pw"}])},
                [], [], runner=run)


def hangup_at_password_prompt(case, tsh, root, workdir):
    """SIGHUP while the password is typed on a terminal: the shell ends by SIGHUP and the
    terminal has its echo back."""
    if pexpect is None:
        return "python3-pexpect is not installed"
    child = pexpect.spawn(tsh, ["-u", "admin"], cwd=str(workdir),
                          env=environment(root, workdir, WORLD_ENV), echo=True)
    try:
        child.expect_exact("Enter Password> ", timeout=30)
        if not child.waitnoecho(timeout=30):
            return "the terminal echo was never switched off"
        child.send(b"sec")
        child.kill(signal.SIGHUP)
        child.expect(pexpect.EOF, timeout=30)
        lflag = termios.tcgetattr(child.child_fd)[3]
        child.wait()
    except (pexpect.TIMEOUT, pexpect.EOF) as end:
        return "%s at the password prompt: %r" % (type(end).__name__, child.before)
    finally:
        child.close(force=True)
    if child.signalstatus != signal.SIGHUP:
        return "ended with status %s, signal %s" % (child.exitstatus, child.signalstatus)
    if not lflag & termios.ECHO:
        return "the terminal's echo stayed off"
    return None


def interactive_without_stdin(case, tsh, root, workdir):
    """Interactive and script-from-stdin shells started with standard input closed."""
    for args in (["-i"], []):
        proc = start(tsh, root, workdir, args, stdin=None, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE, pass_fds=(), close_fds=True,
                     preexec_fn=lambda: os.close(0))
        out, err = proc.communicate(timeout=HANG_GUARD_SECONDS)
        problem = sanitizer_problem(err)
        if problem:
            return problem
        if proc.returncode != 0 or not re.search(COMPLETED, out):
            return "tsh %s with stdin closed: status %s, output %r" % (
                " ".join(args), proc.returncode, out[-200:])
    return None


SIGNAL_GUARD_SECONDS = 30  # a shell that SIGTERM or SIGHUP cannot end is killed then


def blocked_until_signal(sig, args, env=None, fifos=("ff",), reader_of=None, help_root=False,
                         stdout_unread=False):
    """The shell blocks in an open (a FIFO with no other end) or a write (a full pipe, a
    FIFO whose reader takes nothing); `sig` must end it by that signal, and the interrupted
    write is never reported as a write error."""
    def run(case, tsh, root, workdir):
        for name in fifos:
            os.mkfifo(workdir / name)
        held = []  # a reader that opens a FIFO and never reads from it
        if reader_of:
            held.append(os.open(workdir / reader_of, os.O_RDONLY | os.O_NONBLOCK))
        if help_root:  # an installation root whose manual page is a FIFO
            (workdir / "root" / "bin").mkdir(parents=True)
            os.mkfifo(workdir / "root" / "bin" / "tsh.man")
            (workdir / "root" / "locale").symlink_to(Path(root).resolve() / "locale")
            root = workdir / "root"
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = start(tsh, root, workdir, [substitute(a, workdir) for a in args], env,
                         stdin=subprocess.DEVNULL, stderr=err,
                         stdout=subprocess.PIPE if stdout_unread else out)
            time.sleep(1)  # time to reach the blocking call; the check is only the end
            proc.send_signal(sig)
            try:
                proc.wait(timeout=SIGNAL_GUARD_SECONDS)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                return "still blocked %d s after signal %d: killed" % (SIGNAL_GUARD_SECONDS, sig)
            finally:
                for fd in held:
                    os.close(fd)
                if proc.stdout:
                    proc.stdout.close()
            err.seek(0)
            out.seek(0)
            errors, output = err.read(), out.read()
        problem = sanitizer_problem(errors)
        if problem:
            return problem
        if proc.returncode != -sig:
            return "ended with %s, not by signal %d" % (proc.returncode, sig)
        if b"Unable to write" in errors + output:
            return "the interrupted write was reported as an error: %r" % (errors + output)
        return None
    return Case({"s.tsh": "echo blocked;\n", "spool.tsh": "spool on to ff;\necho never;\n",
                 "nested.tsh": "tsh ff;\necho never;\n", "table.tsh": "wide;\n",
                 "spooled_table.tsh": "spool on to ff;\nwide;\n", "world.json": TABLE_WORLD},
                [], [], runner=run)


LOST_OUTPUT = b"      qubtsh error: Unable to write standard output: "


def lost_output(args, status, reason=b"No space left on device", env=None, closed_pipe=False):
    """Standard output that takes nothing (a full disk, or a pipe whose reader is gone
    with SIGPIPE ignored): the loss is told once on standard error, the job goes on to
    its end, and the exit status is 1 unless the job's own status is already non-zero."""
    def run(case, tsh, root, workdir):
        if closed_pipe:
            reader, target = os.pipe()
            os.close(reader)
        else:
            target = os.open("/dev/full", os.O_WRONLY)
        try:
            proc = start(tsh, root, workdir, [substitute(a, workdir) for a in args], env,
                         stdin=subprocess.DEVNULL, stdout=target, stderr=subprocess.PIPE,
                         preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
        finally:
            os.close(target)
        errors = proc.stderr.read()
        got, problem = finish(proc, errors)
        if problem:
            return problem
        if got != status:
            return "exit status %s, expected %d; stderr %r" % (got, status, errors[-300:])
        line = LOST_OUTPUT + reason + b"\n"
        if errors.count(LOST_OUTPUT) != 1 or line not in errors:
            return "standard error does not tell the loss once as %r: %r" % (line, errors[-600:])
        if args[-1] in ("@job.tsh", "@table.tsh") and not (workdir / "after.txt").exists():
            return "the job stopped at the lost output instead of going on"
        return None
    return Case({"job.tsh": "echo first;\nshell touch after.txt;\necho side effect;\n",
                 "exit3.tsh": "echo first;\nexit 3;\n", "exit256.tsh": "echo first;\nexit 256;\n",
                 "table.tsh": "rows;\nshell touch after.txt;\n", "world.json": TABLE_WORLD},
                [], [], runner=run)


def lost_console_on_stderr(case, tsh, root, workdir):
    """With TSH_FORMAT_MESSAGES=stderr the console's text goes to standard error: when that
    takes nothing (a full disk) the loss cannot be told there, so the exit status tells
    it (1); the job goes on, and the table on standard output stays whole."""
    target = os.open("/dev/full", os.O_WRONLY)
    try:
        proc = start(tsh, root, workdir, LOGIN + [substitute("@table.tsh", workdir)],
                     dict(WORLD_ENV, TSH_FORMAT="csv", TSH_FORMAT_MESSAGES="stderr"),
                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=target)
    finally:
        os.close(target)
    data = proc.stdout.read()
    got, problem = finish(proc)
    if problem:
        return problem
    if got != 1:
        return "exit status %s, expected 1" % got
    if data != b"n,t\r\n" + b"1,one\r\n2,two\r\n" * 25000:  # 50000 rows
        return "the table on standard output is not whole: %r" % data[-200:]
    if not (workdir / "after.txt").exists():
        return "the job stopped at the lost output instead of going on"
    return None


# ---- the table -------------------------------------------------------------------------

RANDOM = random.Random(20261213)
SLOW_ROW = rb" [12] {19}(one|two) {16}"
WIDE_ROW = rb"( x{19}){500}"
TABLE_WORLD = world(
    table("slow", ["n", "t"], [["1", "one"], ["2", "two"]], repeat_rows=100000,
          batch_delay_ms=20),
    table("wide", ["c%d" % i for i in range(500)], [["x" * 40] * 500], repeat_rows=1000000),
    table("rows", ["n", "t"], [["1", "one"], ["2", "two"]], repeat_rows=50000))
BIG_TEXT = "B" * (10 * MB)
END_OF_FILE = rb"\n      zozera error: End of File breaks the statement\n"
WORLD_REFUSED = rb"   ERROR - 1051022 - The server world could not be read\.\n"
SPOOL_ERROR = rb"qubtsh error: Unable to (open|write) log file "

CASES = {
    # One statement of 10 MB, far beyond the size limit: refused, the shell goes on.
    "statement_10mb": Case({"s.tsh": "spool on to %s;\necho %s;\necho after;\n"
                            % (SPOOL, "x" * (10 * MB))}, ["@s.tsh"],
                           [rb"\n      zozera error: Statement exceeds maximum possible size\n"
                            rb"\nafter\n", COMPLETED], status=0),
    "random_bytes": Case({"s.tsh": b"spool on to spool.log;\n"
                          + bytes(RANDOM.getrandbits(8) for _ in range(MB))}, ["@s.tsh"],
                         [rb"(?s)(TavL Shell completed\n\n|Fatal Error: .*\n\n)\Z"]),
    "nul_bytes": Case({"s.tsh": b"echo a\0b;\nset v = \0;\necho '\0\0' \"\0\";\n\0\0;\necho ok;\n"},
                      ["@s.tsh"], [rb"Parse error near \\x00\n", rb"\nok\n", COMPLETED], status=0),
    "unterminated_quote": Case({"s.tsh": "echo first;\necho 'never closed;\n"}, ["@s.tsh"],
                               [rb"first\n", END_OF_FILE, COMPLETED]),
    "unterminated_comment": Case({"s.tsh": "echo first;\necho /* never closed;\n"},
                                 ["@s.tsh"], [rb"first\n", END_OF_FILE, COMPLETED]),
    "thousands_of_variables": Case(
        {"s.tsh": "".join("set v%d = value%d;\n" % (i, i) for i in range(5000))
         + "echo %s;\n" % " ".join("$v%d" % i for i in range(0, 5000, 50))
         + "echo $v4999;\n"},
        ["@s.tsh"], [rb"value0 value50 ", rb"\nvalue4999\n", COMPLETED], status=0),
    "nested_64_deep": Case(nested_chain(64), ["@top.tsh"],
                           [rb"\ndeepest\n\nback at the top\n", COMPLETED], status=0),
    "script_runs_itself": Case({"self.tsh": "echo round;\ntsh self.tsh;\n"}, ["@self.tsh"],
                               [rb"deeper than 64 levels", COMPLETED]),
    "spool_missing_directory": Case({"s.tsh": "spool on to no/such/dir/x.log;\necho ok;\n"},
                                    ["@s.tsh"], [SPOOL_ERROR, rb"ok\n", COMPLETED], status=0),
    "spool_dev_full": Case({"s.tsh": "spool on to /dev/full;\necho %s;\necho ok;\n"
                            % ("y" * 70000)}, ["@s.tsh"],
                           [SPOOL_ERROR + rb"/dev/full", rb"ok\n", COMPLETED], status=0),
    "spool_name_4096_bytes": Case({"s.tsh": "spool on to %s;\necho ok;\n" % ("n" * 4096)},
                                  ["@s.tsh"], [SPOOL_ERROR, rb"ok\n", COMPLETED], status=0),
    "huge_numbers": Case({"s.tsh": "set column_width 1%s;\nset tavl_statement size 9%s;\n"
                          "set column_width 4294967295;\necho ok;\nexit 9%s;\n"
                          % ("0" * 100, "9" * 100, "9" * 100)}, ["@s.tsh"],
                         [rb"Bad size for column width - 10{100}\n", rb"ok\n",
                          rb"Bad Exit Status - 9{101}\n", COMPLETED]),
    "world_10mb_texts": Case(
        {"world.json": world(table("big", ["t"], [[BIG_TEXT]], messages=[
            {"level": 2, "number": 7, "text": BIG_TEXT, "at": "exec"}])),
         "s.tsh": "spool on to spool.log;\nbig;\necho ok;\n"},
        LOGIN + ["@s.tsh"], [rb"\n B{19}\n", rb"ERROR -       7 - B{255}\.\n", rb"ok\n", COMPLETED],
        env=WORLD_ENV, status=0),
    "world_deep_nesting": Case(
        {"world.json": world(table("t", ["c"], [["[" * 100000 + "]" * 100000]])).replace(
            '"[', "[").replace(']"', "]"), "s.tsh": "echo ok;\n"},
        LOGIN + ["@s.tsh"], [WORLD_REFUSED, rb"ok\n", COMPLETED], env=WORLD_ENV, status=0),
    "world_extreme_numbers": Case(
        {"world.json": world({"match": "nums", "status": -0, "columns": [
            {"name": "d", "type": "double"}, {"name": "t", "type": "text"}],
            "rows": [[1e308, -0.0], [-1e308, 1e308], [-0.0, 5e-324]], "repeat_rows": 3}),
         "s.tsh": "nums;\nset column_width 400;\nnums;\necho ok;\n"},
        LOGIN + ["@s.tsh"], [rb"\n 1000000000000000010 -0\.0 {15}\n",
                             rb"\n -100000000000000001 1e\+308 {13}\n",
                             rb"\n {91}10{16}1097906362944045541740492309677311846336810682903",
                             rb"ok\n", COMPLETED], env=WORLD_ENV, status=0),
    "world_repeat_rows_1e308": Case(
        {"world.json": world(table("huge", ["d"], [["1"]], repeat_rows=1e308)),
         "s.tsh": "huge;\necho ok;\n"},
        LOGIN + ["@s.tsh"], [WORLD_REFUSED, rb"ok\n", COMPLETED], env=WORLD_ENV, status=0),
    "world_control_bytes": Case(
        {"world.json": world(
            {"match": "ctl", "columns": [{"name": "a\u0001\u001b[2Jb\u0000c", "type": "text"}],
             "rows": [["\u0007\u0000\r\u001b]0;title\u0007x"]],
             "messages": [{"level": 1, "number": 3, "text": "m\u0000\r\n\u001b[31mred",
                           "at": "exec"}]},
            users=[{"name": "admin", "password": "password"},
                   {"name": "us\u0001er\u0000", "password": "p"}]),
         "s.tsh": "ctl;\necho ok;\n"},
        LOGIN + ["@s.tsh"], [rb"ok\n", COMPLETED], env=WORLD_ENV, status=0),
    "world_100000_columns": Case(
        {"world.json": world(table("cols", ["c%d" % i for i in range(100000)],
                                   [["v"] * 100000])),
         "s.tsh": "spool on to spool.log;\ncols;\necho ok;\n"},
        LOGIN + ["@s.tsh"], [rb"ok\n", COMPLETED], env=WORLD_ENV, status=0),
    "stdin_closed": Case({}, [], [], runner=interactive_without_stdin),
    "hangup_at_password_prompt": Case({"world.json": world()}, [], [],
                                      runner=hangup_at_password_prompt),
    "head_of_large_table": Case({"table.tsh": "wide;\n", "world.json": TABLE_WORLD}, [], [],
                                runner=head_of_large_table),
    "sigkill_spool_transcript": signal_during_table(signal.SIGKILL, "slow", SLOW_ROW),
    "sigterm_flushes": signal_during_table(signal.SIGTERM, "wide", WIDE_ROW),
    "sighup_flushes": signal_during_table(signal.SIGHUP, "wide", WIDE_ROW),
    # SIGTERM and SIGHUP end a shell blocked in an open or a write.
    "fifo_spool_sigterm": blocked_until_signal(signal.SIGTERM, ["@spool.tsh"]),
    "fifo_spool_sighup": blocked_until_signal(signal.SIGHUP, ["@spool.tsh"]),
    "fifo_nested_script_sigterm": blocked_until_signal(signal.SIGTERM, ["@nested.tsh"]),
    "fifo_script_sigterm": blocked_until_signal(signal.SIGTERM, ["@ff"]),
    "fifo_world_sigterm": blocked_until_signal(signal.SIGTERM, LOGIN + ["@s.tsh"],
                                               {"QUBEON_SERVERS": "@ff"}),
    "fifo_trace_sighup": blocked_until_signal(signal.SIGHUP, LOGIN + ["@s.tsh"],
                                              {"QUBEON_TRACE": "@ff"}),
    "fifo_help_page_sigterm": blocked_until_signal(signal.SIGTERM, ["-h"], fifos=(),
                                                   help_root=True),
    "full_pipe_sigterm": blocked_until_signal(signal.SIGTERM, LOGIN + ["@table.tsh"], WORLD_ENV,
                                              fifos=(), stdout_unread=True),
    "full_pipe_sighup": blocked_until_signal(signal.SIGHUP, LOGIN + ["@table.tsh"], WORLD_ENV,
                                             fifos=(), stdout_unread=True),
    "fifo_spool_unread_sigterm": blocked_until_signal(signal.SIGTERM,
                                                      LOGIN + ["@spooled_table.tsh"], WORLD_ENV,
                                                      reader_of="ff"),
    # Output lost on standard output is told and never ends in status 0.
    "lost_output_transcript": lost_output(["@job.tsh"], 1),
    "lost_output_data_only": lost_output(LOGIN + ["@table.tsh"], 1, env=dict(
        WORLD_ENV, TSH_FORMAT="csv", TSH_FORMAT_MESSAGES="stderr")),
    "lost_output_keeps_exit_status": lost_output(["@exit3.tsh"], 3),
    # 256 leaves the process with status 0, which lost output must not keep.
    "lost_output_exit_256": lost_output(["@exit256.tsh"], 1),
    "lost_output_help_page": lost_output(["-h"], 1),
    "lost_output_closed_pipe": lost_output(["@job.tsh"], 1, reason=b"Broken pipe",
                                           closed_pipe=True),
    "lost_console_on_stderr": Case({"table.tsh": "rows;\nshell touch after.txt;\n",
                                    "world.json": TABLE_WORLD}, [], [],
                                   runner=lost_console_on_stderr),
    "password_not_in_argv_l": password_not_in_process_list(["-l", "admin", "S3cret-Pw"]),
    "password_not_in_argv_p": password_not_in_process_list(["-u", "admin", "-p", "S3cret-Pw"]),
}


def run_plain(case, tsh, root, workdir):
    """One run of tsh on the case's input; returns a problem or None."""
    args = [substitute(a, workdir) for a in case.args]
    proc = start(tsh, root, workdir, args, case.env, stdin=subprocess.DEVNULL,
                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = proc.communicate(timeout=HANG_GUARD_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return "hung: killed after %d s" % HANG_GUARD_SECONDS
    if proc.returncode < 0:
        return "ended by signal %d; stderr: %s" % (-proc.returncode, err[-2000:])
    problem = sanitizer_problem(err)
    if problem:
        return problem
    if case.status is not None and proc.returncode != case.status:
        return "exit status %d, expected %d" % (proc.returncode, case.status)
    for pattern in case.expect:
        if not re.search(pattern, out):
            return "stdout does not match %r; its end: %r" % (pattern, out[-400:])
    spool = workdir / SPOOL
    if spool.exists() and spool.read_bytes() not in out:
        return "the spool file is not a piece of the console output"
    return None


def run_case(name, tsh, root):
    case = CASES[name]
    with tempfile.TemporaryDirectory(prefix="tsh-hostile-%s-" % name) as tmp:
        workdir = Path(tmp)
        for file_name, content in case.files.items():
            data = content if isinstance(content, bytes) else content.encode()
            (workdir / file_name).write_bytes(data)
        return (case.runner or run_plain)(case, tsh, root, workdir)



if __name__ == "__main__":
    sys.exit(listed.main(__doc__, CASES, run_case))
