#!/usr/bin/python3
"""Recording a run (TSH_RECORD): what the recorded world file holds and when it appears.

Each case runs the built tsh in a fresh working directory against a world of its own,
with passwords that appear nowhere else, and checks the recorded file: no password in it
whatever way a login gave one, a replay of it (QUBEON_SERVERS) that prints what the run
printed, the file whole or absent when the shell is killed, one warning when it cannot
be created, and a valid world with no servers for a run that logs in nowhere.

  recording.py --tsh build/bin/tsh --root build NAME...   (no NAME: every case)
  recording.py --list
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import listed  # noqa: E402

HANG_GUARD_SECONDS = 120  # ends a shell that never returns; not a check on speed
SECRETS = ["Zq4-first", "Zq4-second", "Zq4-third", "Zq4-created", "Zq4-new-one", "Zq4-typed"]
WORLD = {"servers": [{
    "hosts": ["localhost"], "release": "6.5.5",
    "users": [{"name": "ann", "password": "Zq4-first"}, {"name": "bob", "password": "Zq4-second"},
              {"name": "old", "password": "Zq4-third", "must_change": True}],
    "statements": [{"match": "show table", "columns": [{"name": "n", "type": "double"},
                                                      {"name": "t", "type": "text"}],
                    "rows": [[1, "one"], [2.5, None], [-3, "three"]],
                    "messages": [{"level": 1, "number": 7, "text": "Rows done", "at": "end"}]},
                   {"match": "slow", "columns": [{"name": "n", "type": "double"}],
                    "rows": [[1]], "repeat_rows": 1000, "batch_delay_ms": 50}]}, {
    "hosts": ["oldhost"], "release": "6.2.1",
    "users": [{"name": "ann", "password": "Zq4-first"}],
    "statements": [{"match": "show table", "columns": [{"name": "n", "type": 0}],
                    "rows": [[5], [6]]}]}]}


def environment(root, workdir, extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KELVAPATH": str(root),
           "LC_ALL": "C.UTF-8", "HOME": str(workdir)}
    env.update({k: os.environ[k] for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
                if k in os.environ})
    env.update(extra)
    return env


def run(tsh, root, workdir, script, extra, args=()):
    (workdir / "job.tsh").write_text(script)
    proc = subprocess.run([tsh, *args, "job.tsh"], cwd=workdir, env=environment(root, workdir, extra),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=HANG_GUARD_SECONDS)
    return proc


def record_and_replay(tsh, root, workdir, script, args=()):
    """Runs `script` recorded, then replayed; a problem, or None and the recording."""
    (workdir / "world.json").write_text(json.dumps(WORLD))
    recorded = run(tsh, root, workdir, script, {"QUBEON_SERVERS": "world.json",
                                                 "TSH_RECORD": "rec/recording.json"}, args)
    recording = workdir / "rec" / "recording.json"
    if not recording.exists():
        return "no recording (stderr %r)" % recorded.stderr, None
    if recorded.stderr:
        return "the recording run printed on stderr: %r" % recorded.stderr, None
    replayed = run(tsh, root, workdir, script, {"QUBEON_SERVERS": "rec/recording.json"}, args)
    if (replayed.stdout, replayed.returncode) != (recorded.stdout, recorded.returncode):
        return "the replay differs:\n%s\n---\n%s" % (recorded.stdout.decode(errors="replace"),
                                                     replayed.stdout.decode(errors="replace")), None
    return None, recording.read_bytes()


def no_password_case(tsh, root, workdir):
    """Logins of every kind, a user created with a password and a password changed: no
    password in the recording, which replays the run (the later refused login too)."""
    (workdir / "rec").mkdir()
    script = ("login ann Zq4-first on localhost;\ncreate user cid identified by 'Zq4-created';\n"
              "login bob identified by Zq4-second on localhost;\nshow table;\n"
              "login ann Zq4-wrong on localhost;\nshow table;\n"
              "login ann Zq4-first on oldhost;\nshow table;\nalter user x password Zq4-typed;\n")
    problem, data = record_and_replay(tsh, root, workdir, script, ("-l", "ann", "Zq4-first"))
    if problem:
        return problem
    for secret in SECRETS + ["Zq4-wrong"]:
        if secret.encode() in data:
            return "the recording holds %s" % secret
    world = json.loads(data)
    logins = {(s["hosts"][0], u["name"]): u.get("logins") for s in world["servers"]
              for u in s["users"]}
    # -l without -s asked 127.0.0.1, which this world does not know: no server for it.
    if logins.get(("localhost", "ann")) != ["opened", "refused"] or len(world["servers"]) != 2:
        return "ann's logins on localhost: %r" % logins.get(("localhost", "ann"))
    if any("password" in u for s in world["servers"] for u in s["users"]):
        return "a recorded user has a password key: %r" % world
    return None


def tables_of_both_generations_case(tsh, root, workdir):
    """A table of the current library (doubles, texts, a null, a message at the end) and
    one of the legacy library replay whole; statements that fold alike share an entry."""
    (workdir / "rec").mkdir()
    script = ("login ann Zq4-first on localhost;\nshow table;\nSHOW   table;\n"
              "login ann Zq4-first on oldhost;\nshow table;\n")
    problem, data = record_and_replay(tsh, root, workdir, script)
    if problem:
        return problem
    world = json.loads(data)
    current = world["servers"][0]["statements"]
    if len(current) != 1 or len(current[0].get("answers", [])) != 2:
        return "statements of localhost: %r" % current
    if world["servers"][1]["release"] != "6.2.1":
        return "release of oldhost: %r" % world["servers"][1]["release"]
    return None


def core_library_failed_case(tsh, root, workdir):
    """A core library that cannot be started (QubInit fails; the test build of the client
    libraries in lib/qubsim-faults fails that one call): the shell logs in through the
    statement library alone, and the recording still holds the server, the login and the
    table, so that a replay with the simulated libraries prints what the run printed."""
    (workdir / "rec").mkdir()
    (workdir / "world.json").write_text(json.dumps(WORLD))
    script = "login ann Zq4-first on localhost;\nshow table;\n"
    faults = {"TSH_CLIENT_LIBRARIES": str(root / "lib" / "qubsim-faults"),
              "TSH_FAULT_CALL": "2", "TSH_FAULT_MODE": "error",  # call 1 starts TavL
              "QUBEON_SERVERS": "world.json", "TSH_RECORD": "rec/recording.json"}
    recorded = run(tsh, root, workdir, script, faults)
    if recorded.returncode != 0 or recorded.stderr or b"opened for user ann" not in recorded.stdout:
        return "the recorded run: status %d, stderr %r" % (recorded.returncode, recorded.stderr)
    replayed = run(tsh, root, workdir, script, {"QUBEON_SERVERS": "rec/recording.json"})
    if replayed.stdout != recorded.stdout:
        return "the replay differs:\n%s\n---\n%s" % (recorded.stdout.decode(errors="replace"),
                                                     replayed.stdout.decode(errors="replace"))
    return None


def nowhere_case(tsh, root, workdir):
    """A run that logs in nowhere writes a world with no servers, mode 600."""
    (workdir / "rec").mkdir()
    proc = run(tsh, root, workdir, "echo hello;\n", {"TSH_RECORD": "rec/r.json"})
    path = workdir / "rec" / "r.json"
    if proc.returncode != 0 or proc.stderr or not path.exists():
        return "status %d, stderr %r, file %s" % (proc.returncode, proc.stderr, path.exists())
    if json.loads(path.read_bytes()) != {"servers": []}:
        return "not an empty world: %r" % path.read_bytes()
    if path.stat().st_mode & 0o777 != 0o600:
        return "mode %o" % (path.stat().st_mode & 0o777)
    return None


def cannot_create_case(tsh, root, workdir):
    """A recording that cannot be created: one warning at start-up, the run goes on."""
    proc = run(tsh, root, workdir, "echo hello;\n", {"TSH_RECORD": "nodir/r.json"})
    want = (b"tsh: warning: TSH_RECORD=nodir/r.json cannot be created: No such file or "
            b"directory; the run is not recorded\n")
    if proc.returncode != 0 or proc.stderr != want or b"hello" not in proc.stdout:
        return "status %d, stderr %r" % (proc.returncode, proc.stderr)
    return None


def killed(tsh, root, workdir, sig):
    """Starts a slow table recorded, kills the shell with `sig` midway; (status, files)."""
    (workdir / "rec").mkdir()
    (workdir / "world.json").write_text(json.dumps(WORLD))
    (workdir / "job.tsh").write_text("login ann Zq4-first on localhost;\nslow;\n")
    proc = subprocess.Popen([tsh, "job.tsh"], cwd=workdir, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=environment(root, workdir, {"QUBEON_SERVERS": "world.json",
                                                            "TSH_RECORD": "rec/r.json"}))
    time.sleep(1.0)
    proc.send_signal(sig)
    _, err = proc.communicate(timeout=HANG_GUARD_SECONDS)
    return proc.returncode, sorted(p.name for p in (workdir / "rec").iterdir()), err


def sigkill_case(tsh, root, workdir):
    """SIGKILL midway leaves nothing behind: no partial file, no temporary one."""
    status, files, _ = killed(tsh, root, workdir, signal.SIGKILL)
    if status != -signal.SIGKILL or files:
        return "status %d, files left %r" % (status, files)
    return None


def sigterm_case(tsh, root, workdir):
    """SIGTERM midway: the shell ends by it, and the recording is whole (it reads back)."""
    status, files, err = killed(tsh, root, workdir, signal.SIGTERM)
    if status != -signal.SIGTERM or files != ["r.json"]:
        return "status %d, files %r, stderr %r" % (status, files, err)
    world = json.loads((workdir / "rec" / "r.json").read_bytes())
    statement = world["servers"][0]["statements"][0]
    rows = statement.get("answers", [statement])[0].get("rows", [])
    if not 0 < len(rows) < 1000:
        return "rows recorded before the signal: %d" % len(rows)
    return None


def peak_and_output(command, cwd, env):
    """Runs `command`; its standard output's length and digest, status and peak KiB."""
    import hashlib
    proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    digest = hashlib.sha256()
    length = 0
    for block in iter(lambda: proc.stdout.read(1 << 16), b""):
        digest.update(block)
        length += len(block)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return (length, digest.hexdigest()), proc.returncode, usage.ru_maxrss, err


def million_rows_case(tsh, root, workdir):
    """A recorded table of a million rows replays whole; recording it takes no more
    memory than recording a hundred thousand (rows go to a file as they pass)."""
    peaks = {}
    for rows in (100000, 1000000):
        world = {"servers": [{"hosts": ["localhost"], "release": "6.5.5",
                              "users": [{"name": "ann", "password": "Zq4-first"}],
                              "statements": [{"match": "big", "columns": [
                                  {"name": "n", "type": "double"}, {"name": "t", "type": "text"}],
                                  "rows": [[1.25, "abc"], [None, "d"]], "repeat_rows": rows}]}]}
        (workdir / "world.json").write_text(json.dumps(world))
        (workdir / "job.tsh").write_text("login ann Zq4-first on localhost;\nbig;\n")
        recording = workdir / ("r%d.json" % rows)
        command = [tsh, "job.tsh"]
        out, status, peak, err = peak_and_output(command, workdir, environment(
            root, workdir, {"QUBEON_SERVERS": "world.json", "TSH_RECORD": recording.name}))
        if status != 0 or err:
            return "recording %d rows: status %d, stderr %r" % (rows, status, err)
        replayed, status, _, err = peak_and_output(command, workdir, environment(
            root, workdir, {"QUBEON_SERVERS": recording.name}))
        if status != 0 or err or replayed != out:
            return "replay of %d rows: status %d, stderr %r, output %r, recorded %r" % (
                rows, status, err, replayed, out)
        peaks[rows] = peak
        recording.unlink()
    # Under the address sanitizer freed blocks are held back in quarantine (up to 256 MiB),
    # so the peak follows what was allocated, not what is live: only the replay is checked.
    if b"__asan_init" in Path(tsh).read_bytes():
        return None
    if peaks[1000000] > peaks[100000] * 1.25 + 2048:
        return "recording peaks at %d KiB for a million rows, %d KiB for 100,000" % (
            peaks[1000000], peaks[100000])
    return None


CASES = {
    "no_password": no_password_case,
    "tables_of_both_generations": tables_of_both_generations_case,
    "core_library_failed": core_library_failed_case,
    "logs_in_nowhere": nowhere_case,
    "cannot_create": cannot_create_case,
    "sigkill_leaves_nothing": sigkill_case,
    "sigterm_leaves_a_whole_file": sigterm_case,
    "million_rows": million_rows_case,
}


def run_named(name, tsh, root):
    with tempfile.TemporaryDirectory(prefix="tsh-recording-") as tmp:
        return CASES[name](tsh, root, Path(tmp))


if __name__ == "__main__":
    sys.exit(listed.main(__doc__, list(CASES), run_named))
