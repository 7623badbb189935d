#!/usr/bin/python3
"""Makes every client-library call and every write of the shell fail once, and checks each run.

Subjects: every transcript case of tests/e2e/cases that talks to the server (a call other
than the start and stop of the current library), run with its first command line, and the
terminal sessions of TERMINAL below (line editing, so the history file is written); the
cases that only spool take part with their spool files. Every run binds the shell to
lib/qubsim-faults (unless the case names its own client libraries), preloads
lib/write-faults/libwritefaults.so, and sets TSH_RUN_LOG, TSH_RECORD and TSH_HISTORY to
files of its working directory (unless the case sets them), so that every target is
written. The working directory's name is taken out of everything compared.

Counting runs of a subject (three fault-free runs, which must agree) list its library
calls and its writes per target; they are the seams:
  library    call N fails in one of the modes its function has (client_library_faults.cpp)
  console, spool, run_log, recording, history
             write N to that target fails with EIO, ENOSPC or EPIPE, or is short
Then one run per fault. A run passes when:
  - it ends within GUARD_SECONDS, prints at most OUTPUT_LIMIT, is not killed by a signal,
    and its standard error holds no sanitizer report;
  - a short write, which is no failure, changes nothing: standard output, standard error,
    exit status and every file the shell writes are the fault-free run's;
  - a null list, text or values (an answer the contract allows) may change what is
    printed, nothing more is asked of it than the rest of these rules;
  - any other failure is visible whenever the run differs from the fault-free run in
    standard output, standard error, exit status, a spool file, the run log (times and
    process ids aside), the recording or the history file. Visible: the exit status
    differs from the fault-free run's; or standard output or standard error holds an
    error line that the fault-free run does not hold after the same line (the shell's
    own "qubtsh error:", "TSH Fatal Error:", "tsh: warning:" or "tsh: error:", a server
    message of level ERROR or FATAL, or the text of the injected failure, which the
    fault library gives where the contract carries a message); or the run log's end
    record counts more failures (a message the user's message level hides). After a
    library fault the recording, and the recorder's and the run log's own warnings, are
    left out: they tell what the libraries answered, not whether the shell told it. A
    run identical to the fault-free one lost nothing anyone could see;
  - every spool file is whole lines (when the fault-free one is) and holds only what the
    console got: after a library fault its lines are a subsequence of the console's lines;
    after a write fault elsewhere it is a whole-line prefix of the fault-free run's spool
    file (the text meant for the console is the same); after a fault in the spool file
    itself a prefix of it;
  - no spool file, run log, recording or history file holds a password of the subject: its
    world's passwords other than the common word "password", and the words after
    "identified by" in its script, standard input or typed lines (the fault-free run is
    checked too).

  fault_campaign.py --tsh BUILD/bin/tsh --root BUILD [--sample K] [--jobs J] [--verdicts]
                    [--seam SEAM]... [--subject NAME]... [--report FILE]
  fault_campaign.py --tsh BUILD/bin/tsh --root BUILD --subject NAME --show SEAM:CALL:HOW
  fault_campaign.py --tsh BUILD/bin/tsh --shipped

Without --sample every fault is injected (by hand: about 4,000 runs); --sample K takes K
evenly spread call numbers per subject and seam, the modes and kinds taken in turn.
--verdicts adds how the faults showed per library function and mode; --show runs one
fault and prints how each output differs. --shipped checks that the shell binary names
none of the fault variables. Writes the C library makes itself (fprintf to standard
error) are below no preload and are not failed.
"""
import argparse
import concurrent.futures
import os
import re
import selectors
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from collections import Counter, defaultdict
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
E2E = HERE.parent / "e2e"
sys.path.insert(0, str(E2E))
import run_case  # noqa: E402  the transcript cases and how they run

try:
    import pexpect  # Debian's python3-pexpect, for the terminal sessions
except ImportError:
    pexpect = None

GUARD_SECONDS = 60  # a run that has not ended by then hangs
OUTPUT_LIMIT = 16 << 20  # a run that prints more runs away (a loop that never ends)
PROMPT_SECONDS = 10  # a terminal session types its next line when no prompt came by then
FAULTY_LIBRARIES = "lib/qubsim-faults"
WRITE_FAULTS = "lib/write-faults/libwritefaults.so"
KINDS = ["eio", "enospc", "epipe", "short"]
WRITE_SEAMS = ["console", "spool", "run_log", "recording", "history"]
SEAMS = ["library"] + WRITE_SEAMS
NULL_MODES = {"null_list", "null_text", "null_values"}  # allowed answers, no failures
# Every variable only the fault libraries read; none may occur in the shipped binary.
FAULT_VARIABLES = ["TSH_FAULT_CALL", "TSH_FAULT_MODE", "TSH_FAULT_COUNT",
                   "TSH_WRITE_FAULT_TARGET", "TSH_WRITE_FAULT_CALL", "TSH_WRITE_FAULT_KIND",
                   "TSH_WRITE_FAULT_COUNT", "TSH_WRITE_FAULT_SPOOL"]
# Calls every run makes, also one that never talks to a server.
START_AND_STOP = {"TavLInit", "TavLTerm"}

RUN_LOG = "run.log"
RECORDING = "recording/world.json"
HISTORY = "state/history"
ERROR_LINE = re.compile(
    rb"qubtsh error:|TSH Fatal Error:|^tsh: (?:warning|error):|^\s*(?:ERROR|FATAL) - "
    rb"|Injected failure of")
SANITIZER = re.compile(rb"ERROR: (?:Address|Leak)Sanitizer|runtime error:|"
                       rb"SUMMARY: (?:Address|Leak|UndefinedBehavior)Sanitizer")
RUN_LOG_VARYING = re.compile(rb'"(start|end)":"[^"]*"|"pid":\d+|"seconds":[0-9.]+')
IDENTIFIED_BY = re.compile(rb"identified\s+by\s+(?:'([^']*)'|\"([^\"]*)\"|([^\s;,']+))", re.I)

# Terminal sessions: arguments, environment, the lines typed (each after a prompt): login
# statements, tables of both generations, a password that must stay out of the history,
# and the end.
EDITING = {"TERM": "xterm", "QUBEON_SERVERS": str(E2E / "fixtures" / "two-servers.json")}
TERMINAL = {
    "terminal.history": ([], EDITING, [
        "login admin password on localhost;", "display user;",
        "create user u identified by 'hist-secret';", "echo 'typed';",
        "login admin password on oldhost;", "display session;", "exit;"]),
}


@dataclass
class Outcome:
    """What one run of the shell left."""
    stdout: bytes = b""
    stderr: bytes = b""
    status: int = 0
    hung: bool = False
    runaway: bool = False
    files: dict = field(default_factory=dict)  # name in the working directory -> bytes or None
    calls: list = field(default_factory=list)  # (function, [modes]) per library call
    writes: Counter = field(default_factory=Counter)  # target -> writes
    others: dict = field(default_factory=dict)  # other file written -> writes


class Subject:
    """Something the campaign runs again and again: a transcript case or a terminal session."""
    name = ""
    spools = ()        # names of its spool files in the working directory
    passwords = set()  # what must not reach the files the shell writes
    messages_to_stderr = False

    def run(self, tsh, root, fault_env, counting=False):
        with tempfile.TemporaryDirectory(prefix="tsh-faults-") as tmp:
            meta = Path(tmp).resolve()
            workdir = meta / "work"
            workdir.mkdir()
            (workdir / "recording").mkdir()
            env, args, stdin = self.prepare(workdir, root)
            env.setdefault("TSH_RUN_LOG", str(workdir / RUN_LOG))
            env.setdefault("TSH_RECORD", str(workdir / RECORDING))
            env.setdefault("TSH_HISTORY", str(workdir / HISTORY))
            if "TSH_CLIENT_LIBRARIES" not in env:
                env["TSH_CLIENT_LIBRARIES"] = str(root / FAULTY_LIBRARIES)
            env["LD_PRELOAD"] = str(root / WRITE_FAULTS)
            # The preloaded library comes before the sanitizer runtime.
            env["ASAN_OPTIONS"] = ":".join(
                filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
            env["TSH_WRITE_FAULT_SPOOL"] = ":".join(str(workdir / s) for s in self.spools)
            if counting:
                env["TSH_FAULT_COUNT"] = str(meta / "calls")
                env["TSH_WRITE_FAULT_COUNT"] = str(meta / "writes")
            env.update(fault_env)
            outcome = self.execute(tsh, args, env, stdin, workdir)
            for name in list(self.spools) + [RUN_LOG, RECORDING, HISTORY]:
                path = workdir / name
                outcome.files[name] = path.read_bytes() if path.is_file() else None
            # The working directory differs from run to run; its name is no difference.
            here = str(meta).encode()
            outcome.stdout = outcome.stdout.replace(here, b"@TMP")
            outcome.stderr = outcome.stderr.replace(here, b"@TMP")
            outcome.files = {k: v if v is None else v.replace(here, b"@TMP")
                             for k, v in outcome.files.items()}
            if counting:
                read_counts(meta, workdir, outcome)
            return outcome


def read_counts(meta, workdir, outcome):
    calls = meta / "calls"
    if calls.exists():
        for line in calls.read_text().splitlines():
            function, modes = line.split(" ")
            outcome.calls.append((function, modes.split(",")))
    writes = meta / "writes"
    if writes.exists():
        for line in writes.read_text().splitlines():
            parts = line.split(" ", 2)
            if parts[0] == "other":
                path = parts[2]
                if path.startswith(str(workdir) + "/"):
                    outcome.others[path[len(str(workdir)) + 1:]] = int(parts[1])
            else:
                outcome.writes[parts[0]] = int(parts[1])


class TranscriptSubject(Subject):
    def __init__(self, name):
        self.name = name
        self.case = run_case.Case(name)
        self.args = self.case.command_lines()[0]
        env_text = self.case.read(".env", b"").decode()
        self.messages_to_stderr = bool(re.search(r"^TSH_FORMAT_MESSAGES=stderr$", env_text, re.M))
        self.passwords = set()

    def prepare(self, workdir, root):
        tokens = self.case.prepare(workdir)
        env = self.case.environment(root, workdir, tokens)
        env.pop("QUBEON_TRACE", None)  # the trace is the transcript tests' business
        args = [run_case.substitute(a, tokens) for a in self.args]
        if not self.passwords:
            self.passwords = case_passwords(self.case, env, args)
        return env, args, self.case.read(".stdin")

    def execute(self, tsh, args, env, stdin, workdir):
        proc = subprocess.Popen([tsh] + args, cwd=workdir, env=env,
                                stdin=subprocess.DEVNULL if stdin is None else subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        outcome = Outcome()
        if stdin is not None:
            threading.Thread(target=feed, args=(proc.stdin, stdin), daemon=True).start()
        taken = {proc.stdout: [], proc.stderr: []}
        size = 0
        deadline = time.monotonic() + GUARD_SECONDS
        with selectors.DefaultSelector() as selector:
            for stream in taken:
                selector.register(stream, selectors.EVENT_READ)
            while selector.get_map():
                left = deadline - time.monotonic()
                if left <= 0 or size > OUTPUT_LIMIT:
                    os.killpg(proc.pid, signal.SIGKILL)
                    outcome.hung = left <= 0
                    outcome.runaway = size > OUTPUT_LIMIT
                    break
                for key, _ in selector.select(timeout=left):
                    data = os.read(key.fileobj.fileno(), 1 << 16)
                    if not data:
                        selector.unregister(key.fileobj)
                    taken[key.fileobj].append(data)
                    size += len(data)
        proc.wait()
        proc.stdout.close()
        proc.stderr.close()
        outcome.stdout, outcome.stderr = (b"".join(taken[s]) for s in (proc.stdout, proc.stderr))
        outcome.status = proc.returncode
        return outcome


def feed(pipe, data):
    try:
        pipe.write(data)
        pipe.close()
    except OSError:
        pass  # the shell ended without reading it all


class TerminalSubject(Subject):
    def __init__(self, name):
        self.name = name
        self.args, self.env, self.lines = TERMINAL[name]
        self.passwords = set(password_words(b"\n".join(l.encode() for l in self.lines)))
        self.passwords |= world_passwords(Path(self.env["QUBEON_SERVERS"]))

    def prepare(self, workdir, root):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KELVAPATH": str(root),
               "LC_ALL": "C.UTF-8", "HOME": str(workdir)}
        env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        env.update(self.env)
        return env, self.args, None

    def execute(self, tsh, args, env, stdin, workdir):
        outcome = Outcome()
        if pexpect is None:
            raise SystemExit("python3-pexpect is not installed")
        started = time.monotonic()
        child = pexpect.spawn(tsh, args, cwd=str(workdir), env=env, echo=True)
        transcript = b""
        try:
            for line in self.lines:
                index = child.expect([b"TAVL> ", pexpect.EOF, pexpect.TIMEOUT],
                                     timeout=PROMPT_SECONDS)
                transcript += child.before + (child.after if index == 0 else b"")
                if index == 1:
                    break
                child.send(line.encode() + b"\r")
            left = GUARD_SECONDS - (time.monotonic() - started)
            child.expect(pexpect.EOF, timeout=max(left, 1))
            transcript += child.before
            child.wait()
        except pexpect.TIMEOUT:
            outcome.hung = True
            transcript += child.before if isinstance(child.before, bytes) else b""
        finally:
            child.close(force=True)
        outcome.stdout = transcript.replace(b"\r\n", b"\n")
        outcome.status = child.exitstatus if child.signalstatus is None else -child.signalstatus
        return outcome


def password_words(text):
    """The words after "identified by" in `text`."""
    return {next(g for g in m.groups() if g is not None) for m in IDENTIFIED_BY.finditer(text)}


def world_passwords(path):
    """Every password of a world file (a file that is no world gives none)."""
    import json
    found = set()

    def walk(node):
        if isinstance(node, dict):
            for key, value in node.items():
                if key == "password" and isinstance(value, str):
                    found.add(value.encode())
                walk(value)
        elif isinstance(node, list):
            for value in node:
                walk(value)
    try:
        walk(json.loads(path.read_bytes()))
    except (OSError, ValueError):
        pass
    return found


def case_passwords(case, env, args):
    found = password_words(b"\n".join(filter(None, [
        case.read(".tsh"), case.read(".stdin"), " ".join(args).encode()])))
    if "QUBEON_SERVERS" in env:
        found |= world_passwords(Path(env["QUBEON_SERVERS"]))
    return {p for p in found if p and p != b"password"}


def has_word(data, word):
    word = rb"(?<![A-Za-z0-9_])" + re.escape(word) + rb"(?![A-Za-z0-9_])"
    return re.search(word, data) is not None


def normalized(name, data):
    if data is None or name != RUN_LOG:
        return data
    return RUN_LOG_VARYING.sub(lambda m: m.group(0).split(b":")[0] + b":_", data)


def differs(a, b):
    """What differs between two outcomes of the same subject, by name."""
    found = [what for what in ("stdout", "stderr", "status")
             if getattr(a, what) != getattr(b, what)]
    for name in a.files.keys() | b.files.keys():
        if normalized(name, a.files.get(name)) != normalized(name, b.files.get(name)):
            found.append(name)
    return found


# Warnings of the run log and of the recording count only for faults of their own files:
# they are the recording's business, not the shell's telling of a library failure.
OWN_WARNINGS = {b"TSH_RUN_LOG=": "run_log", b"TSH_RECORD=": "recording"}


def foreign_warning(line, seam):
    return any(name in line and seam != own for name, own in OWN_WARNINGS.items())


def error_lines(outcome, seam):
    """The error lines of a run, each with the line before it (a line in another place
    is another line), per stream."""
    found = Counter()
    for stream in (outcome.stdout, outcome.stderr):
        before = b""
        for line in stream.split(b"\n"):
            if ERROR_LINE.search(line) and not foreign_warning(line, seam):
                found[(before, line)] += 1
            if line.strip():
                before = line
    return found


def own_lines(stream, seam):
    """The lines of `stream` but the warnings of files other than the seam's own."""
    return [line for line in stream.split(b"\n") if not foreign_warning(line, seam)]


def run_log_failures(outcome):
    """The failures the run log's end record counts (0 without one)."""
    found = re.findall(rb'"kind":"end".*"failures":(\d+)', outcome.files.get(RUN_LOG) or b"")
    return int(found[-1]) if found else 0


def is_subsequence(lines, of):
    it = iter(of)
    return all(any(line == other for other in it) for line in lines)


def whole_lines(data):
    return not data or data.endswith(b"\n")


def line_list(data):
    return run_case.split_lines(data or b"")


@dataclass(frozen=True)
class Fault:
    seam: str
    call: int
    how: str         # the library mode or the write kind
    function: str = ""  # the library function of the call

    def env(self):
        if self.seam == "library":
            return {"TSH_FAULT_CALL": str(self.call), "TSH_FAULT_MODE": self.how}
        return {"TSH_WRITE_FAULT_TARGET": self.seam, "TSH_WRITE_FAULT_CALL": str(self.call),
                "TSH_WRITE_FAULT_KIND": self.how}

    def label(self):
        what = self.function if self.seam == "library" else self.seam
        return "%s call %d %s" % (what, self.call, self.how)


def check(subject, fault, base, run):
    """The problems of one faulted run, as short texts, and how the fault showed."""
    problems = []
    verdict = "unchanged"
    if run.runaway:
        problems.append("more than %d MiB of output: killed" % (OUTPUT_LIMIT >> 20))
    elif run.hung:
        problems.append("no end within %d s" % GUARD_SECONDS)
    elif run.status < 0:
        problems.append("killed by signal %d" % -run.status)
    if SANITIZER.search(run.stderr) or SANITIZER.search(run.stdout):
        problems.append("sanitizer report")
    changed = differs(base, run)
    if fault.seam == "library":
        # The recording holds what the libraries answered, which the fault changed, and
        # tells where a replay will differ.
        changed = [what for what in changed if what != RECORDING]
        for stream in ("stdout", "stderr"):
            if stream in changed and own_lines(getattr(base, stream), fault.seam) == own_lines(
                    getattr(run, stream), fault.seam):
                changed.remove(stream)
    if fault.how == "short":
        if changed:
            verdict = "changed"
            problems.append("a short write changed %s" % ", ".join(sorted(changed)))
    elif fault.how in NULL_MODES:
        verdict = "changed (an allowed answer)" if changed else verdict
    elif changed:
        added = error_lines(run, fault.seam) - error_lines(base, fault.seam)
        counted = run_log_failures(run) > run_log_failures(base)
        if added:
            verdict = "error line"
        elif run.status != base.status:
            verdict = "exit status"
        elif counted:
            verdict = "run log failure only"
        else:
            verdict = "silent"
            problems.append("silent: %s differ%s, no error line, same exit status" % (
                ", ".join(sorted(changed)), "s" if len(changed) == 1 else ""))
    for name in subject.spools:
        spool, base_spool = run.files.get(name), base.files.get(name)
        if spool is None:
            continue
        if fault.seam == "spool":
            if not (base_spool or b"").startswith(spool):
                problems.append("spool file %s is not a prefix of the fault-free one" % name)
        elif fault.seam != "library":
            if not (base_spool or b"").startswith(spool) or (
                    spool != base_spool and not whole_lines(spool)):
                problems.append("spool file %s is not a whole-line prefix of the fault-free one"
                                % name)
        else:
            if whole_lines(base_spool) and not whole_lines(spool):
                problems.append("spool file %s ends inside a line" % name)
            console = run.stdout + (run.stderr if subject.messages_to_stderr else b"")
            if subject.messages_to_stderr:
                if Counter(line_list(spool)) - Counter(line_list(console)):
                    problems.append("spool file %s holds lines the console did not get" % name)
            elif not is_subsequence(line_list(spool), line_list(run.stdout)):
                problems.append("spool file %s holds lines the console did not get, or in "
                                "another order" % name)
    problems += password_problems(subject, run)
    return problems, verdict


def password_problems(subject, outcome):
    found = []
    for name, data in sorted(outcome.files.items()):
        for word in sorted(subject.passwords):
            if data and has_word(data, word):
                found.append("password %r in %s" % (word.decode(errors="replace"), name))
    return found


def plan(subject, base, seams, sample):
    """The faults to inject into `subject`: every one, or `sample` per seam."""
    faults = []
    offset = zlib.crc32(subject.name.encode())
    for seam in seams:
        if seam == "library":
            total = len(base.calls)
        else:
            total = base.writes.get(seam, 0)
        if total == 0:
            continue
        if sample is None:
            numbers = [(n, None) for n in range(1, total + 1)]
        else:
            picked = sorted({min(total, int((i + 0.5) * total / sample) + 1)
                             for i in range(sample)})
            numbers = [(n, i) for i, n in enumerate(picked)]
        for n, turn in numbers:
            if seam == "library":
                function, modes = base.calls[n - 1]
                chosen = modes if turn is None else [modes[(turn + offset) % len(modes)]]
                faults += [Fault(seam, n, m, function) for m in chosen]
            else:
                chosen = KINDS if turn is None else [KINDS[(turn + offset) % len(KINDS)]]
                faults += [Fault(seam, n, k) for k in chosen]
    return faults


def subjects_of(names):
    cases = sorted(p.stem for p in run_case.CASES.glob("*.out"))
    chosen = []
    for name in cases + sorted(TERMINAL):
        if names and name not in names:
            continue
        chosen.append(TerminalSubject(name) if name in TERMINAL else TranscriptSubject(name))
    return chosen


def baseline(subject, tsh, root):
    """Counts a subject's calls and writes: (fault-free outcome, problems, whether it talks
    to the server). The outcome is None when it neither talks to the server nor spools."""
    first = subject.run(tsh, root, {}, counting=True)
    talks = any(function not in START_AND_STOP for function, _ in first.calls)
    if not talks and not first.others:
        return None, [], False
    subject.spools = tuple(sorted(first.others))
    second = subject.run(tsh, root, {}, counting=True)
    third = subject.run(tsh, root, {})
    problems = []
    if differs(second, third) or [c for c, _ in first.calls] != [c for c, _ in second.calls]:
        problems.append("the fault-free runs differ: %s" % ", ".join(differs(second, third)))
    if second.hung or second.status < 0 or SANITIZER.search(second.stderr):
        problems.append("the fault-free run fails: status %d" % second.status)
    problems += password_problems(subject, second)
    return second, problems, talks


def show(subject, what, tsh, root):
    """Runs one fault and prints its problems and how each output differs."""
    base, _, _ = baseline(subject, tsh, root)
    seam, call, how = what.split(":")
    function = base.calls[int(call) - 1][0] if seam == "library" else ""
    fault = Fault(seam, int(call), how, function)
    run = subject.run(tsh, root, fault.env())
    print("%s: %s" % (subject.name, fault.label()))
    print("status: fault-free %d, faulted %d" % (base.status, run.status))
    problems, verdict = check(subject, fault, base, run)
    print("shown by: %s" % verdict)
    for problem in problems:
        print("PROBLEM " + problem)
    for what, a, b in [("stdout", base.stdout, run.stdout), ("stderr", base.stderr, run.stderr)] + [
            (name, normalized(name, base.files.get(name)), normalized(name, run.files.get(name)))
            for name in sorted(base.files.keys() | run.files.keys())]:
        if a != b:
            print(run_case.diff(what, a or b"", b or b""))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tsh", required=True)
    parser.add_argument("--root", help="the build tree (KELVAPATH, lib/)")
    parser.add_argument("--sample", type=int, help="call numbers per subject and seam")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seam", action="append", choices=SEAMS)
    parser.add_argument("--subject", action="append")
    parser.add_argument("--report", help="also write the report into this file")
    parser.add_argument("--verdicts", action="store_true",
                        help="report how the faults showed per library function and mode")
    parser.add_argument("--show", metavar="SEAM:CALL:HOW",
                        help="run one fault of the one --subject and show how it differs")
    parser.add_argument("--shipped", action="store_true",
                        help="check that the binary names no fault variable")
    opts = parser.parse_args()
    tsh = str(Path(opts.tsh).resolve())
    if opts.shipped:
        binary = Path(tsh).read_bytes()
        named = [v for v in FAULT_VARIABLES + ["TSH_FAULT", "qubsim-faults", "write-faults"]
                 if v.encode() in binary]
        print("the binary names %s" % ", ".join(named) if named
              else "the binary names no fault variable")
        return 1 if named else 0
    if not opts.root:
        parser.error("--root is needed")
    root = Path(opts.root).resolve()
    seams = opts.seam or SEAMS
    subjects = subjects_of(opts.subject)
    if opts.show:
        return show(subjects[0], opts.show, tsh, root)
    findings = []     # (subject, fault label or "", problem)
    runs = Counter()  # per seam
    verdicts = defaultdict(Counter)  # per seam: how the faults showed
    by_function = defaultdict(Counter)  # the same per library function and mode
    started = time.monotonic()

    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        bases = dict(zip([s.name for s in subjects],
                         pool.map(lambda s: baseline(s, tsh, root), subjects)))
        work = []
        for subject in subjects:
            base, problems, talks = bases[subject.name]
            if base is None:
                continue
            findings += [(subject.name, "fault-free", p) for p in problems]
            # Every subject that spools has its spool files failed; the other seams are
            # those of the subjects that talk to the server.
            own = seams if talks else [seam for seam in seams if seam == "spool"]
            for fault in plan(subject, base, own, opts.sample):
                work.append((subject, base, fault))

        def inject(item):
            subject, base, fault = item
            return item, check(subject, fault, base, subject.run(tsh, root, fault.env()))

        for (subject, base, fault), (problems, verdict) in pool.map(inject, work):
            runs[fault.seam] += 1
            verdicts[fault.seam][verdict] += 1
            if fault.seam == "library":
                by_function["%s %s" % (fault.function, fault.how)][verdict] += 1
            if sum(runs.values()) % 500 == 0:
                print("... %d of %d runs" % (sum(runs.values()), len(work)), file=sys.stderr)
            findings += [(subject.name, fault.label(), p) for p in problems]

    talking = [s.name for s in subjects if bases[s.name][2]]
    spooling = [s.name for s in subjects if bases[s.name][0] is not None and s.spools]
    lines = ["fault campaign: %d subjects talk to the server, %d spool; %d injected runs in "
             "%.0f s" % (len(talking), len(spooling), sum(runs.values()),
                         time.monotonic() - started)]
    lines += ["  %-10s %6d runs   %s" % (seam, runs[seam], ", ".join(
        "%s %d" % item for item in sorted(verdicts[seam].items())))
              for seam in SEAMS if seam in seams]
    if opts.verdicts:
        lines += ["    %-36s %s" % (name, ", ".join("%s %d" % item for item in sorted(c.items())))
                  for name, c in sorted(by_function.items())]
    grouped = defaultdict(list)
    for name, label, problem in findings:
        grouped[problem].append("%s: %s" % (name, label))
    for problem, where in sorted(grouped.items()):
        lines.append("FINDING %s (%d)" % (problem, len(where)))
        lines += ["    " + w for w in where[:20]]
        if len(where) > 20:
            lines.append("    ... and %d more" % (len(where) - 20))
    lines.append("%d findings" % len(findings))
    report = "\n".join(lines) + "\n"
    sys.stdout.write(report)
    if opts.report:
        Path(opts.report).write_text(report)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
