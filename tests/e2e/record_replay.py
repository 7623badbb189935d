#!/usr/bin/python3
"""Record and replay over the transcript cases: each case of cases/ is run once with
TSH_RECORD naming a file outside its working directory, and once more against that file
alone (QUBEON_SERVERS, no TSH_RECORD); standard output, the spool file and the exit status
of the two runs must be equal byte for byte, and the recorded file must hold no password
of the case (the passwords of its worlds and the words after `identified by` in its
script). With --shared the shell is bound to the shared build of the simulated libraries
(TSH_CLIENT_LIBRARIES) for both runs.

Out of scope, and said so: cases whose world cannot be read (the recording run reports
a world fault on standard error: a replay reaches a world, the recorded one, that has no
fault to report), and cases that end before any library is bound (no recording is
written)."""
import json
import os
import re
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import listed  # noqa: E402
import run_case  # noqa: E402

RECORD = "TSH_RECORD"
# A world fault as the simulated libraries report it: FILE: cannot open..., FILE:LINE:...
WORLD_FAULT = re.compile(rb"^(?!tsh: )[^ \n]+: cannot open: |^(?!tsh: )[^ \n]+:\d+(:\d+)?: ", re.M)
SHARED = {"value": False}
# Cases whose server answers what a world file cannot hold: the recording says so in its
# warning, and a replay differs there by design.
NOT_REPLAYABLE = {
    "server_tables_unknown_type": "a column of type 9, whose values' layout the recording "
                                  "cannot know",
}


def case_names():
    return sorted(p.stem for p in run_case.CASES.glob("*.out"))


def passwords(case):
    """The passwords a case uses: in its worlds and after `identified by` in its script;
    the word `password` itself is left out (it also occurs in server messages)."""
    found = set()
    texts = []
    files = case.path(".files")
    if files.is_dir():
        texts += [p.read_bytes() for p in files.rglob("*.json") if p.is_file()]
    for world in run_case.FIXTURES.glob("*.json"):
        if world.name.encode() in (case.read(".env", b"") + case.read(".args", b"")):
            texts.append(world.read_bytes())
    for text in texts:
        try:
            data = json.loads(text)
        except ValueError:
            continue
        for server in data.get("servers", []) if isinstance(data, dict) else []:
            for user in server.get("users", []) if isinstance(server, dict) else []:
                if isinstance(user, dict) and isinstance(user.get("password"), str):
                    found.add(user["password"])
    script = case.read(".tsh", b"") + case.read(".stdin", b"")
    for match in re.finditer(rb"identified\s+by\s+('[^']*'|\"[^\"]*\"|[^\s;]+)", script, re.I):
        found.add(match.group(1).strip(b"'\"").decode(errors="replace"))
    return {p for p in found if p and p.lower() != "password" and len(p) >= 3}


class RecordingCase(run_case.Case):
    """A case run with extra environment: the recording, or the replay."""

    def __init__(self, name, extra, drop):
        super().__init__(name)
        self.extra = extra
        self.drop = drop

    def environment(self, root, workdir, tokens):
        env = super().environment(root, workdir, tokens)
        for key in self.drop:
            env.pop(key, None)
        env.update(self.extra)
        if SHARED["value"] and "TSH_CLIENT_LIBRARIES" not in env:
            env["TSH_CLIENT_LIBRARIES"] = str(Path(root) / "lib" / "qubsim")
        return env


def out_of_scope(name, why):
    """Says that the case is left out, and why; it passes."""
    print("out of scope: %s: %s" % (name, why))
    return None


def run(name, tsh, root):
    with tempfile.TemporaryDirectory(prefix="tsh-record-") as tmp:
        recording = Path(tmp) / "recording.json"
        case = RecordingCase(name, {RECORD: str(recording)}, ())
        args = case.command_lines()[0]
        recorded = case.run(tsh, root, args)
        out, err, status, spool, _ = recorded
        if WORLD_FAULT.search(err):
            return out_of_scope(name, "its world cannot be read")
        if not recording.exists():
            if status != 0 and b"Client libraries in" in out + err:
                return out_of_scope(name, "the shell ends before a library is bound")
            return "no recording was written (stderr %r)" % err[-300:]
        if b"TSH_RECORD" in err:
            if name in NOT_REPLAYABLE and b"cannot hold" in err:
                return out_of_scope(name, NOT_REPLAYABLE[name])
            return "the recording run warned: %r" % err[-300:]
        data = recording.read_bytes()
        for password in passwords(case):
            if password.encode() in data:
                return "the recording holds the password %r" % password
        if recording.stat().st_mode & 0o077:
            return "the recording's mode is %o" % (recording.stat().st_mode & 0o777)
        replay = RecordingCase(name, {"QUBEON_SERVERS": str(recording)}, (RECORD,))
        r_out, r_err, r_status, r_spool, _ = replay.run(tsh, root, args)
        problems = []
        if r_out != out:
            problems.append(run_case.diff("stdout (replay)", out, r_out))
        if r_status != status:
            problems.append("exit status: recorded %d, replayed %d" % (status, r_status))
        if r_spool != spool:
            problems.append(run_case.diff("spool (replay)", spool or b"", r_spool or b""))
        return "\n".join(problems) if problems else None


if __name__ == "__main__":
    if "--shared" in sys.argv:
        sys.argv.remove("--shared")
        SHARED["value"] = True
    sys.exit(listed.main(__doc__, case_names(), run))
