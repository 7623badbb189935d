#!/usr/bin/python3
"""Runs tsh as a batch job: TSH_ON_ERROR, TSH_TIMING and TSH_RUN_LOG.

Every failure a job can meet, under stop and under report, at the top level and in a nested
script, is checked by its whole standard output (the stop or report line naming where the
failing statement began), its exit status and its empty standard error. Around them: the
exit statuses the first failure makes, values of the variables the shell does not know, the
time lines of TSH_TIMING on the console and in the spool file, and the run log's records,
mode, appending, secrecy and state after SIGKILL, SIGTERM and SIGHUP.

Each case runs in a fresh working directory that holds its scripts and its world file.

  jobs.py --tsh build/bin/tsh --root build NAME...   (no NAME: every case)
  jobs.py --list
"""
import difflib
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from datetime import datetime, timezone
from functools import partial
from pathlib import Path
import listed  # the command line shared by the scripts that list their cases

HANG_GUARD_SECONDS = 120  # ends a shell that never returns; not a check on speed
BANNER = ("\n Quillmere Qubeon TavL Shell - Release 6.5.5 (ZQUB6553B001)\n"
          " (C) Copyright Quillmere Systems 2026. All rights reserved.\n\n")
COMPLETED = "\n  TavL Shell completed\n\n"
NOT_LOGGED_IN = "\n      qubtsh error: Not logged in to Qubeon\n\n"
LOGIN = "login admin password on localhost;\n"
LOGGED_IN = ("TAVL> login admin password on localhost;\n\n"
             " OK/INFO - 1051010 - Session 1 opened for user admin on localhost.\n\n")
FAILED = "TAVL> fail;\n\n   ERROR - 1051900 - It failed.\n\n"
ELAPSED = "<elapsed>"  # stands for one timing line in an expected transcript
ELAPSED_LINE = r"      Elapsed: \d+\.\d{3} s\n"
SPOOL_FULL = "      qubtsh error: Unable to write log file /dev/full\n"
LONG_ECHO = "echo " + "y" * 81915  # one byte more than a statement may hold, with its ';'


def world(users=None):
    """The world file of every case: localhost with admin/password (or `users`), a user
    whose password must change and one whose password expired; statements that fail
    (`fail`, `gone`: invalid session), `good` (a table of one row), `slow` (the same,
    fetched in 0.3 s at least) and `status N` answering N."""
    statements = [
        {"match": "fail", "status": 2,
         "messages": [{"level": 2, "number": 1051900, "text": "It failed"}]},
        {"match": "gone", "status": 110},
        {"match": "good", "columns": [{"name": "n", "type": "text"}], "rows": [["1"]]},
        {"match": "slow", "columns": [{"name": "n", "type": "text"}], "rows": [["1"]],
         "batch_delay_ms": 300}]
    statements += [{"match": "status %d" % n, "status": n} for n in (0, 1, 2, 255, 256, -1)]
    return json.dumps({"servers": [{
        "hosts": ["localhost", "127.0.0.1"], "release": "6.5.5",
        "users": users or [{"name": "admin", "password": "password"},
                           {"name": "fresh", "password": "fresh-secret", "must_change": True},
                           {"name": "old", "password": "old-secret", "expired": True}],
        "statements": statements}]})


def stop_line(where, status):
    return "      qubtsh error: Stopped at the first failure: %s, status %d\n" % (where, status)


def report_line(count, where, status):
    return "      qubtsh error: %d statement(s) failed; the first at %s, status %d\n" % (
        count, where, status)


# ---- running the shell -----------------------------------------------------------------

@dataclass
class Run:
    status: int  # exit status, or -N when ended by signal N
    out: str
    err: str


def environment(root, workdir, extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KELVAPATH": str(root),
           "LC_ALL": "C.UTF-8", "HOME": str(workdir), "TERM": "dumb",
           "QUBEON_SERVERS": str(workdir / "world.json")}
    env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
    env.update({k: v.replace("@DIR", str(workdir)) for k, v in extra.items()})
    return env


def put_files(workdir, files):
    for name, content in files.items():
        path = workdir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content)


def start(tsh, root, workdir, args, env, **popen):
    return subprocess.Popen([tsh] + args, cwd=workdir, env=environment(root, workdir, env),
                            start_new_session=True, **popen)


def run_tsh(tsh, root, workdir, args, env=None, stdin="", stdout=subprocess.PIPE,
            preexec_fn=None):
    """One run of tsh with `stdin` as standard input."""
    proc = start(tsh, root, workdir, args, env or {}, stdin=subprocess.PIPE, stdout=stdout,
                 stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    try:
        out, err = proc.communicate(stdin.encode(), timeout=HANG_GUARD_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise AssertionError("hung: killed after %d s" % HANG_GUARD_SECONDS)
    return Run(proc.returncode, (out or b"").decode(errors="replace"),
               err.decode(errors="replace"))


def shorten(text):
    return re.sub(r"(.)\1{39,}", lambda m: "{{%s*%d}}" % (m.group(1), len(m.group(0))), text)


def differs(what, expected, actual):
    """None when equal; else a diff, long runs of one character written {{C*N}}."""
    if expected == actual:
        return None
    lines = difflib.unified_diff(shorten(expected).splitlines(True),
                                 shorten(actual).splitlines(True),
                                 "expected " + what, "actual " + what)
    return "%s differs:\n%s" % (what, "".join(repr(line)[1:-1] + "\n" for line in lines))


def check(run, out, status, err=""):
    """The whole standard output, standard error and exit status of a run."""
    return (differs("stdout", out, run.out) or differs("stderr", err, run.err)
            or (None if run.status == status else "exit status %d, expected %d"
                % (run.status, status)))


def matches(what, expected, actual):
    """Like differs(), with every ELAPSED in `expected` a timing line."""
    pattern = "".join(ELAPSED_LINE if part == ELAPSED else re.escape(part)
                      for part in re.split("(%s)" % re.escape(ELAPSED), expected))
    if re.fullmatch(pattern, actual):
        return None
    return differs(what, expected, actual) or "%s differs" % what


# ---- every failure, under stop and report, at the top level and nested ----------------------

@dataclass
class Failing:
    statement: str      # the failing statement's lines
    output: str         # what it prints, from its echo to the end of its own output
    status: int = 3     # the status the stop and report lines show, and the exit status
    before: str = ""    # statements before it in the same script
    before_output: str = ""
    env: dict = field(default_factory=dict)


FAILING = {
    "server_status_2": Failing("fail;\n", FAILED, 2, LOGIN, LOGGED_IN),
    "server_invalid_session": Failing(
        "gone;\n", "TAVL> gone;\n      qubtsh error: Invalid TavL Session ID\n\n", 110, LOGIN,
        LOGGED_IN),
    "statement_not_logged_in": Failing("display user;\n", "TAVL> display user;\n" + NOT_LOGGED_IN),
    # A statement of two lines: where it began is its first line.
    "statement_of_two_lines": Failing("display\n  user;\n",
                                      "TAVL> display\n   2>   user;\n" + NOT_LOGGED_IN),
    "logout_not_logged_in": Failing("logout;\n", "TAVL> logout;\n" + NOT_LOGGED_IN),
    "parse_error": Failing("set x;\n",
                           "TAVL> set x;\n\n      zozera error: Parse error near ;\n\n"),
    "size_limit": Failing(LONG_ECHO + ";\n", "TAVL> %s\n\n      zozera error: Statement exceeds "
                          "maximum possible size\n\n" % LONG_ECHO),
    "substitution_error": Failing("echo $nosuch;\n", "TAVL> echo $nosuch;\n\n      zozera error: "
                                  "Variable doesn't exist - $nosuch\n\n"),
    "bad_setting": Failing("set column_width 5;\n", "TAVL> set column_width 5;\n\n      zozera "
                           "error: Bad size for column width - 5\n\n"),
    "login_refused": Failing("login admin wrong;\n", "TAVL> login admin wrong;\n\n   ERROR - "
                             "1051020 - Login refused for user admin: wrong user name or "
                             "password.\n\n"),
    "login_bare_in_script": Failing("login;\n", "TAVL> login;\n\n      qubtsh error: This is only "
                                    "available in interactive mode.\n\n"),
    "login_unknown_host": Failing("login admin password on nohost;\n",
                                  "TAVL> login admin password on nohost;\n\n   ERROR - 1051021 - "
                                  "No server answers at host nohost.\n\n"),
    "login_password_must_change": Failing(
        "login fresh fresh-secret;\n", "TAVL> login fresh fresh-secret;\n\n   ERROR -     107 - "
        "The password of user fresh must be changed.\n\n"),
    "nested_script_missing": Failing("tsh missing.tsh;\n", "TAVL> tsh missing.tsh;\n\n      "
                                     "qubtsh error: can't open file missing.tsh\n\n"),
    "spool_cannot_open": Failing("spool on to nodir/x.log;\n",
                                 "      qubtsh error: Unable to open log file nodir/x.log\n"),
    # /dev/full takes nothing: the statement whose output overfills the spool file's buffer
    # fails (its error line ends the console's line first), and so does spool off, which
    # writes what is left.
    "spool_cannot_write": Failing("echo %s;\n" % ("x" * 70000),
                                  "x" * 70000 + "\n" + SPOOL_FULL + "\n\n",
                                  before="spool on to /dev/full;\n"),
    "spool_cannot_write_at_off": Failing("spool off;\n", SPOOL_FULL,
                                         before="spool on to /dev/full;\necho first;\n",
                                         before_output="first\n\n"),
    "restricted_shell_escape": Failing(
        "shell touch ran;\n",
        "\n      qubtsh error: The shell escape is not allowed in restricted mode\n\n",
        env={"TSH_RESTRICTED": "1"}),
    "restricted_nested_script": Failing(
        "tsh /etc/hostname;\n", "TAVL> tsh /etc/hostname;\n\n      qubtsh error: can't open file "
        "/etc/hostname: outside the restricted directory\n\n", env={"TSH_RESTRICTED_DIR": "@DIR"}),
    "restricted_spool": Failing(
        "spool on to ../outside.log;\n", "      qubtsh error: Unable to open log file "
        "../outside.log: outside the restricted directory\n", env={"TSH_RESTRICTED_DIR": "@DIR"}),
    "shell_exit_status": Failing("shell false;\n", "\n"),
    "shell_killed": Failing("shell kill -KILL \\$\\$;\n", "\n"),
}


def failing_case(row, mode, nested, tsh, root, workdir):
    """The job `echo begin;`, the row's statements, `echo after;` (nested: `tsh inner.tsh;`
    runs them, followed by `echo inner after;`)."""
    if nested:
        files = {"job.tsh": "echo begin;\ntsh inner.tsh;\necho after;\n",
                 "inner.tsh": row.before + row.statement + "echo inner after;\n"}
        where = "inner.tsh:%d" % (row.before.count("\n") + 1)
        rest = "inner after\n\nafter\n\n"
    else:
        files = {"job.tsh": "echo begin;\n" + row.before + row.statement + "echo after;\n"}
        where = "job.tsh:%d" % (row.before.count("\n") + 2)
        rest = "after\n\n"
    put_files(workdir, dict(files, **{"world.json": world()}))
    expected = BANNER + "begin\n\n" + row.before_output + row.output
    if mode == "stop":
        expected += stop_line(where, row.status)
    else:
        expected += rest + report_line(1, where, row.status)
    run = run_tsh(tsh, root, workdir, ["job.tsh"], dict(row.env, TSH_ON_ERROR=mode))
    return check(run, expected + COMPLETED, row.status)


# The login -l, -u, -p, -s ask for on the command line fails: "command line".
COMMAND_LINE_LOGINS = {
    "command_line_login_refused": (
        ["-l", "admin", "wrong"], "\n   ERROR - 1051020 - Login refused for user admin: wrong "
        "user name or password.\n\n"),
    "command_line_login_unknown_host": (
        ["-u", "admin", "-p", "password", "-s", "nohost"],
        "\n   ERROR - 1051021 - No server answers at host nohost.\n\n"),
    # No terminal to read a password or a new password from: the dialogue is abandoned.
    "command_line_login_no_password": (
        ["-u", "admin"], "Enter Password> \n\n      qubtsh error: Login abandoned: no password "
        "could be read from the terminal\n\n"),
    "command_line_login_change_abandoned": (
        ["-l", "old", "old-secret"], "\n      You are required to change your password at "
        "this time\n      Please enter your old password: \n\n      qubtsh error: Password "
        "change abandoned: no password could be read from the terminal\n\n"),
}


def command_line_case(args, output, mode, tsh, root, workdir):
    put_files(workdir, {"job.tsh": "echo begin;\n", "world.json": world()})
    expected = BANNER + output
    if mode == "stop":
        expected += stop_line("command line", 3)
    else:
        expected += "begin\n\n" + report_line(1, "command line", 3)
    run = run_tsh(tsh, root, workdir, args + ["job.tsh"], {"TSH_ON_ERROR": mode})
    return check(run, expected + COMPLETED, 3)


# Statements from standard input: -i reads them as a script, without -i a prompt precedes
# each (no terminal: stop still stops). (args, env, input, output up to the failure's end,
# where, output of the rest under report).
STANDARD_INPUT = {
    "stdin_script_two_lines": (
        ["-i"], {}, "echo a;\n\ndisplay\nuser;\necho b;\n",
        "a\n\nTAVL> display\n   2> user;\n" + NOT_LOGGED_IN, "-:3", "b\n\n"),
    "stdin_prompted_shell_cannot_start": (
        [], {"SHELL": "/nonexistent/sh"}, "echo a;\nshell;\necho b;\n",
        "TAVL> \na\n\nTAVL> \n      qubtsh error: Could not start the shell /nonexistent/sh: No "
        "such file or directory\n\n", "-:2", "TAVL> \nb\n\nTAVL> \n"),
    "stdin_prompted_login_abandoned": (
        [], {}, "echo a;\nlogin;\nadmin\necho b;\n",
        "TAVL> \na\n\nTAVL> Enter UserName> Enter Password> \n\n      qubtsh error: Login "
        "abandoned: no password could be read from the terminal\n\n", "-:2",
        "TAVL> \nb\n\nTAVL> \n"),
}


def standard_input_case(args, env, stdin, output, where, rest, mode, tsh, root, workdir):
    put_files(workdir, {"world.json": world()})
    expected = BANNER + output
    expected += stop_line(where, 3) if mode == "stop" else rest + report_line(1, where, 3)
    run = run_tsh(tsh, root, workdir, args, dict(env, TSH_ON_ERROR=mode), stdin=stdin)
    return check(run, expected + COMPLETED, 3)


def lost_output_case(mode, nested, tsh, root, workdir):
    """Standard output that takes nothing (/dev/full): the loss is a failure of status 1,
    told once on standard error. The spool file shows the stop line; a job under stop does
    not reach the escape after the one that flushes standard output."""
    job = "spool on to spool.log;\necho first;\nshell touch side.txt;\nshell touch after.txt;\n"
    files = {"job.tsh": job, "world.json": world()}
    name = "job.tsh"
    if nested:
        files.update({"job.tsh": "tsh inner.tsh;\n", "inner.tsh": job})
        name = "inner.tsh"
    put_files(workdir, files)
    with open("/dev/full", "wb") as full:
        run = run_tsh(tsh, root, workdir, ["job.tsh"], {"TSH_ON_ERROR": mode}, stdout=full)
    problem = differs("stderr", "      qubtsh error: Unable to write standard output: No space "
                      "left on device\n", run.err)
    if problem or run.status != 1:
        return problem or "exit status %d, expected 1" % run.status
    spool = (workdir / "spool.log").read_text()
    reached = (workdir / "after.txt").exists()
    if mode == "stop":
        # Where the loss shows depends on when standard output is flushed: at the latest
        # the escape flushes it before its command runs.
        stop = r"(.*\n)?      qubtsh error: Stopped at the first failure: %s:[123], status 1\n"
        if reached or not re.fullmatch(stop % re.escape(name), spool, re.S):
            return "no stop at the loss (after.txt made: %s); spool file %r" % (reached, spool)
    elif not reached or "Stopped" in spool:
        return "the job did not run to its end under report; spool file %r" % spool
    return None


def spool_failing_at_end_case(mode, tsh, root, workdir):
    """A spool file left on that cannot take what is left when the shell closes it at the end
    of its input: a failure too. Only the exit status is checked: the line naming where it
    happened has no statement to name."""
    put_files(workdir, {"job.tsh": "spool on to /dev/full;\necho x;\n", "world.json": world()})
    run = run_tsh(tsh, root, workdir, ["job.tsh"], {"TSH_ON_ERROR": mode})
    if SPOOL_FULL not in run.out or run.status != 3:
        return "exit status %d, expected 3; stdout ends %r" % (run.status, run.out[-200:])
    return None


# ---- what is no failure ----------------------------------------------------------------------

def no_failure_case(tsh, root, workdir):
    """The other side of each boundary: under stop none of these ends the job."""
    put_files(workdir, {"job.tsh": (
        "login admin password;\nstatus 1;\nstatus 0;\nset column_width 8;\necho %s;\n"
        "shell true;\nspool on to ok.log;\nspool off;\ntsh inner.tsh;\nlogout;\necho end;\n"
        % ("x" * 81914)), "inner.tsh": "echo inner;\n", "world.json": world()})
    expected = (BANNER + "TAVL> login admin password;\n\n OK/INFO - 1051010 - Session 1 opened "
                "for user admin on 127.0.0.1.\n\n" + "TAVL> status 1;\n\n" + "TAVL> status 0;\n\n"
                + "x" * 81914 + "\n\n" + "\n" + "inner\n\n"
                + "TAVL> logout;\n\n      User admin is logged out\n\n" + "end\n\n" + COMPLETED)
    run = run_tsh(tsh, root, workdir, ["job.tsh"], {"TSH_ON_ERROR": "stop"})
    return check(run, expected, 0)


# ---- exit statuses ------------------------------------------------------------------------

def exit_status_case(script, mode, status, tsh, root, workdir):
    """The job logs in, then runs `script`: its exit status (the transcripts of failures are
    the failure table's)."""
    put_files(workdir, {"job.tsh": LOGIN + script, "world.json": world()})
    run = run_tsh(tsh, root, workdir, ["job.tsh"], {"TSH_ON_ERROR": mode} if mode else {})
    if run.status != status:
        return "exit status %d, expected %d; stdout ends %r" % (run.status, status, run.out[-300:])
    if run.err:
        return "stderr: %r" % run.err
    return None


def final_line_case(script, mode, line, tsh, root, workdir):
    """The stop or report line of a job with more than one failure: the first counts."""
    put_files(workdir, {"job.tsh": LOGIN + script, "world.json": world()})
    run = run_tsh(tsh, root, workdir, ["job.tsh"], {"TSH_ON_ERROR": mode})
    if not run.out.endswith("\n\n" + line + COMPLETED):
        return "stdout does not end with %r: %r" % (line, run.out[-400:])
    return None


# (script after the login, exit status under stop, under report, without TSH_ON_ERROR)
EXIT_STATUSES = {
    "status_1": ("status 1;\necho after;\n", 1, 1, 1),
    "status_2": ("status 2;\necho after;\n", 2, 2, 2),
    "status_255": ("status 255;\necho after;\n", 255, 255, 255),
    "status_256": ("status 256;\necho after;\n", 255, 255, 0),
    "status_minus_1": ("status -1;\necho after;\n", 255, 255, 255),
    "not_logged_in": ("logout;\ndisplay user;\n", 3, 3, 0),
    # After a failure: under report an exit with a status other than 0 decides.
    "exit_7_after_failure": ("status 2;\nexit 7;\n", 2, 7, 7),
    "exit_0_after_failure": ("status 2;\nexit 0;\n", 2, 2, 0),
    "exit_256_after_failure": ("status 2;\nexit 256;\n", 2, 0, 0),
    "exit_7_without_failure": ("status 1;\nexit 7;\n", 7, 7, 7),
    # The first failure decides, not a later one nor the last status.
    "first_failure_decides": ("status 256;\nstatus 2;\nset x;\nstatus 0;\n", 255, 255, 0),
}


# ---- values the shell does not know --------------------------------------------------------

UNKNOWN_VALUES = {
    # (environment, its error line on standard error or "")
    "on_error_halt": ({"TSH_ON_ERROR": "halt"}, "tsh: error: TSH_ON_ERROR=halt is not stop, "
                      "report or continue; the job continues after a failure\n"),
    "on_error_capital_stop": ({"TSH_ON_ERROR": "Stop"}, "tsh: error: TSH_ON_ERROR=Stop is not "
                              "stop, report or continue; the job continues after a failure\n"),
    "on_error_continue": ({"TSH_ON_ERROR": "continue"}, ""),
    "on_error_empty": ({"TSH_ON_ERROR": ""}, ""),
    "timing_yes": ({"TSH_TIMING": "yes"}, "tsh: error: TSH_TIMING=yes is not 1 or 0; statements "
                   "are not timed\n"),
    "timing_2": ({"TSH_TIMING": "2"}, "tsh: error: TSH_TIMING=2 is not 1 or 0; statements are "
                 "not timed\n"),
    "timing_0": ({"TSH_TIMING": "0"}, ""),
}


def unknown_value_case(env, err, tsh, root, workdir):
    """The job's transcript is the one without the variable: it goes on after the failures,
    nothing is timed, and the exit status is the last status."""
    put_files(workdir, {"job.tsh": LOGIN + "status 256;\nlogout;\ndisplay user;\necho after;\n",
                        "world.json": world()})
    expected = (BANNER + LOGGED_IN + "TAVL> status 256;\n\n"
                + "TAVL> logout;\n\n      User admin is logged out\n\n"
                + "TAVL> display user;\n" + NOT_LOGGED_IN + "after\n\n" + COMPLETED)
    return check(run_tsh(tsh, root, workdir, ["job.tsh"], env), expected, 0, err)


# ---- timing ----------------------------------------------------------------------------------

TIMED_JOB = ("spool on to spool.log;\nlogin admin wrong;\nlogin;\n" + LOGIN
             + "good;\nfail;\necho e;\nlogout;\ndisplay user;\nspool off;\n")
# What the job prints after the command-line login, spool file and console alike: a time
# line after each login tried and each statement sent, never after one the shell refused.
TIMED_OUTPUT = (
    "TAVL> login admin wrong;\n\n   ERROR - 1051020 - Login refused for user admin: wrong user "
    "name or password.\n\n" + ELAPSED
    + "TAVL> login;\n\n      qubtsh error: This is only available in interactive mode.\n\n"
    + LOGGED_IN.replace("Session 1", "Session 3") + ELAPSED
    + "TAVL> good;\n\n n                  \n+-------------------\n 1                  \n\n"
    + ELAPSED
    + FAILED + ELAPSED + "e\n\n" + "TAVL> logout;\n\n      User admin is logged out\n\n"
    + "TAVL> display user;\n" + NOT_LOGGED_IN)


def timing_case(tsh, root, workdir):
    put_files(workdir, {"job.tsh": TIMED_JOB, "world.json": world()})
    run = run_tsh(tsh, root, workdir, ["-l", "admin", "password", "job.tsh"], {"TSH_TIMING": "1"})
    expected = (BANNER + "\n OK/INFO - 1051010 - Session 1 opened for user admin on "
                "127.0.0.1.\n\n" + ELAPSED + TIMED_OUTPUT + COMPLETED)
    return (matches("stdout", expected, run.out)
            or matches("spool file", TIMED_OUTPUT, (workdir / "spool.log").read_text())
            or (None if run.status == 2 else "exit status %d, expected 2" % run.status))


def timing_prompted_case(tsh, root, workdir):
    """Statements from standard input without -i: the time line comes before the prompt."""
    put_files(workdir, {"world.json": world()})
    run = run_tsh(tsh, root, workdir, [], {"TSH_TIMING": "1"},
                  stdin="login admin password;\ngood;\necho x;\n")
    expected = (BANNER + "TAVL> \n OK/INFO - 1051010 - Session 1 opened for user admin on "
                "127.0.0.1.\n\n" + ELAPSED + "TAVL> \n n                  \n"
                "+-------------------\n 1                  \n\n" + ELAPSED
                + "TAVL> \nx\n\nTAVL> " + COMPLETED)
    return matches("stdout", expected, run.out)


def timing_stop_case(tsh, root, workdir):
    """Under stop the time line of the failing statement comes before the stop line."""
    put_files(workdir, {"job.tsh": LOGIN + "fail;\necho never;\n", "world.json": world()})
    run = run_tsh(tsh, root, workdir, ["job.tsh"], {"TSH_TIMING": "1", "TSH_ON_ERROR": "stop"})
    expected = (BANNER + LOGGED_IN + ELAPSED + FAILED + ELAPSED + stop_line("job.tsh:2", 2)
                + COMPLETED)
    return matches("stdout", expected, run.out) or (
        None if run.status == 2 else "exit status %d" % run.status)


def timing_measured_case(tsh, root, workdir):
    """The time line and the run log measure the statement: `slow` takes 0.3 s at least."""
    put_files(workdir, {"job.tsh": LOGIN + "slow;\n", "world.json": world()})
    run = run_tsh(tsh, root, workdir, ["job.tsh"], {"TSH_TIMING": "1", "TSH_RUN_LOG": "run.log"})
    shown = re.search(r"\n 1 +\n\n      Elapsed: (\d+\.\d{3}) s\n", run.out)
    logged = read_run_log(workdir / "run.log")[1]["seconds"]
    if not shown or not 0.3 <= float(shown.group(1)) < HANG_GUARD_SECONDS:
        return "no time line of 0.3 s or more after the table: %r" % run.out[-200:]
    if not 0.3 <= logged < HANG_GUARD_SECONDS:
        return "the run log says %r s" % logged
    return None


# ---- the run log -----------------------------------------------------------------------------

RECORD_KEYS = ["start", "pid", "where", "kind", "text", "text_cut", "seconds", "status",
               "failure", "rows", "messages", "first_error"]
END_KEYS = ["end", "pid", "kind", "exit_status", "signal", "statements", "failures"]
ISO_UTC = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"


def read_run_log(path):
    """The records of a run log: every line whole JSON. Raises AssertionError."""
    data = path.read_bytes()
    if data and not data.endswith(b"\n"):
        raise AssertionError("the run log ends in the middle of a line: %r" % data[-200:])
    records = []
    for line in data.decode().splitlines():
        try:
            records.append(json.loads(line))
        except ValueError:
            raise AssertionError("not a JSON line in the run log: %r" % line)
    return records


def utc_time(text):
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc).timestamp()


def record_problem(record, pid, began, ended):
    """Problems of the fields every statement record has, whatever the statement."""
    if list(record) != RECORD_KEYS:
        return "record keys %s, expected %s" % (list(record), RECORD_KEYS)
    if not re.fullmatch(ISO_UTC, record["start"]) or not (
            began - 1 <= utc_time(record["start"]) <= ended + 1):
        return "start %r is not the UTC time of the run" % record["start"]
    if record["pid"] != pid:
        return "pid %r, expected %d" % (record["pid"], pid)
    if not isinstance(record["seconds"], (int, float)) or record["seconds"] < 0:
        return "seconds %r" % record["seconds"]
    if type(record["rows"]) is not int or record["rows"] < 0:
        return "rows %r" % record["rows"]
    messages = record["messages"]
    if not isinstance(messages, dict) or not all(
            re.fullmatch(r"-?\d+", k) and type(v) is int and v > 0 for k, v in messages.items()):
        return "messages %r" % messages
    error = record["first_error"]
    if error is not None and not (isinstance(error, dict) and list(error) == ["number", "text"]
                                  and type(error["number"]) is int
                                  and isinstance(error["text"], str)):
        return "first_error %r" % error
    return None


# (where, kind, text, status, failure) of each record of RUN_LOG_JOB, -l admin password first.
RUN_LOG_JOB = ("spool on to spool.log;\n" + LOGIN + "good;\nfail;\nstatus 1;\necho done;\n"
               "display\n  user;\nset column_width 5;\ntsh inner.tsh;\nshell sleep 0.3;\n"
               "set v = user;\ndisplay $v;\nversion;\nset message level all;\n"
               "set column_width 30;\nset tavl_statement size 90000;\necho %s;\necho %s;\n"
               "spool off;\nexit 5;\n" % ("z" * 4090, "z" * 4091))
RUN_LOG_RECORDS = [
    ("command line", "login", "login admin", 0, False),
    ("job.tsh:1", "spool", "spool on to spool.log;", 0, False),
    ("job.tsh:2", "login", "login admin *** on localhost;", 0, False),
    ("job.tsh:3", "server statement", "good;", 0, False),
    ("job.tsh:4", "server statement", "fail;", 2, True),
    ("job.tsh:5", "server statement", "status 1;", 1, False),
    ("job.tsh:6", "echo", "echo done;", 0, False),
    ("job.tsh:7", "server statement", "display\n  user;", 0, False),
    ("job.tsh:9", "in error", "set column_width 5;", 3, True),
    ("inner.tsh:1", "echo", "echo in;", 0, False),
    ("inner.tsh:2", "logout", "logout;", 0, False),
    ("inner.tsh:3", "logout", "logout;", 3, True),
    ("job.tsh:10", "nested script", "tsh inner.tsh;", 0, False),
    ("job.tsh:11", "shell escape", "shell sleep 0.3;", 0, False),
    ("job.tsh:12", "assignment", "set v = user;", 0, False),
    ("job.tsh:13", "server statement", "display user;", 3, True),  # as echoed: substituted
    ("job.tsh:14", "version", "version;", 0, False),
    ("job.tsh:15", "message level", "set message level all;", 0, False),
    ("job.tsh:16", "column width", "set column_width 30;", 0, False),
    ("job.tsh:17", "statement size", "set tavl_statement size 90000;", 0, False),
    ("job.tsh:18", "echo", "echo %s;" % ("z" * 4090), 0, False),
    ("job.tsh:19", "echo", "echo %s" % ("z" * 4091), 0, False),  # cut at 4096 bytes: CUT
    ("job.tsh:20", "spool", "spool off;", 0, False),
    ("job.tsh:21", "exit", "exit 5;", 0, False),
]
CUT = "job.tsh:19"  # the one record whose text is cut
# (rows, messages, first_error) of the records that printed rows or received messages;
# every other record has none of them.
RUN_LOG_TALLIES = {
    "command line": (0, {"0": 1}, None),  # the session-opened message
    "job.tsh:2": (0, {"0": 1}, None),
    "job.tsh:3": (1, {}, None),
    "job.tsh:4": (0, {"2": 1}, {"number": 1051900, "text": "It failed"}),
    "job.tsh:7": (3, {"0": 1}, None),  # a table of the three users
}


def run_log_records_case(tsh, root, workdir):
    put_files(workdir, {"job.tsh": RUN_LOG_JOB, "inner.tsh": "echo in;\nlogout;\nlogout;\n",
                        "world.json": world()})
    began = time.time()
    proc = start(tsh, root, workdir, ["-l", "admin", "password", "job.tsh"],
                 {"TSH_RUN_LOG": "run.log", "TSH_ON_ERROR": "report"}, stdin=subprocess.DEVNULL,
                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate(timeout=HANG_GUARD_SECONDS)
    ended = time.time()
    if proc.returncode != 5 or err:
        return "exit status %d, expected 5; stderr %r" % (proc.returncode, err)
    records = read_run_log(workdir / "run.log")
    if len(records) != len(RUN_LOG_RECORDS) + 1:
        return "%d records, expected %d: %r" % (len(records), len(RUN_LOG_RECORDS) + 1,
                                                [r.get("where") for r in records])
    for record, (where, kind, text, status, failure) in zip(records, RUN_LOG_RECORDS):
        problem = record_problem(record, proc.pid, began, ended)
        rows, messages, first_error = RUN_LOG_TALLIES.get(where, (0, {}, None))
        want = {"where": where, "kind": kind, "text": text, "text_cut": where == CUT,
                "status": status, "failure": failure, "rows": rows, "messages": messages,
                "first_error": first_error}
        got = {k: record[k] for k in want} if not problem else None
        if problem or got != want:
            return "record %s: %s" % (where, problem or "%r, expected %r" % (
                shorten(repr(got)), shorten(repr(want))))
    sleep = records[[r[2] for r in RUN_LOG_RECORDS].index("shell sleep 0.3;")]
    if not 0.3 <= sleep["seconds"] < HANG_GUARD_SECONDS:
        return "shell sleep 0.3 took %r s" % sleep["seconds"]
    end = records[-1]
    want_end = {"kind": "end", "pid": proc.pid, "exit_status": 5, "signal": None,
                "statements": len(RUN_LOG_RECORDS), "failures": 4}
    if list(end) != END_KEYS or {k: end[k] for k in want_end} != want_end:
        return "end record %r, expected %r" % (end, want_end)
    if not re.fullmatch(ISO_UTC, end["end"]) or not began - 1 <= utc_time(end["end"]) <= ended + 1:
        return "end time %r" % end["end"]
    return None


def run_log_cannot_open_case(tsh, root, workdir):
    """A run log that cannot be opened: one warning line, and the job as without it."""
    put_files(workdir, {"job.tsh": "echo a;\n", "world.json": world()})
    run = run_tsh(tsh, root, workdir, ["job.tsh"], {"TSH_RUN_LOG": "nodir/run.log"})
    return check(run, BANNER + "a\n\n" + COMPLETED, 0, "tsh: warning: TSH_RUN_LOG=nodir/run.log "
                 "cannot be opened: No such file or directory; the job goes on without a run "
                 "log\n")


def run_log_appended_case(tsh, root, workdir):
    """Two runs append to one run log; it is made with mode 600 whatever the umask."""
    put_files(workdir, {"a.tsh": "echo a;\n", "b.tsh": "display user;\n", "world.json": world()})
    pids = []
    for script in ("a.tsh", "b.tsh"):
        proc = start(tsh, root, workdir, [script], {"TSH_RUN_LOG": "run.log"},
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     preexec_fn=lambda: os.umask(0))
        proc.wait(timeout=HANG_GUARD_SECONDS)
        pids.append(proc.pid)
    mode = (workdir / "run.log").stat().st_mode & 0o777
    if mode != 0o600:
        return "run log mode %o, expected 600" % mode
    got = [(r["pid"], r["kind"], r.get("where"), r.get("failure"), r.get("exit_status"))
           for r in read_run_log(workdir / "run.log")]
    want = [(pids[0], "echo", "a.tsh:1", False, None), (pids[0], "end", None, None, 0),
            (pids[1], "server statement", "b.tsh:1", True, None), (pids[1], "end", None, None, 0)]
    return None if got == want else "records %r, expected %r" % (got, want)


SECRET = "Zq7-hidden"  # every password below starts with it; nothing else holds it
SECRET_USERS = [{"name": "ann", "password": SECRET + "-a"},
                {"name": "bob", "password": SECRET + " b"}]
SECRET_JOB = ("login ann %(s)s-a on localhost;\nlogin bob identified by '%(s)s b';\n"
              "login ann IDENTIFIED BY %(s)s-c on localhost;\nlogin bob \"%(s)s-d\";\n"
              "login ann\n  %(s)s-e;\ncreate user x identified by '%(s)s-f';\n"
              "alter user x set password = %(s)s-g;\nset password = %(s)s-h;\n" % {"s": SECRET})


def run_log_secret_case(command_lines, tsh, root, workdir):
    """Logins of every kind and statements with passwords: the run log holds every record
    and not one password."""
    put_files(workdir, {"job.tsh": SECRET_JOB, "world.json": world(SECRET_USERS)})
    for args in command_lines:
        run_tsh(tsh, root, workdir, args + ["job.tsh"], {"TSH_RUN_LOG": "run.log"})
    log = (workdir / "run.log").read_text()
    if SECRET in log:
        return "a password in the run log: %r" % [l for l in log.splitlines() if SECRET in l]
    records = read_run_log(workdir / "run.log")
    per_run = 1 + 8 + 1  # the command-line login, the job, the end
    if len(records) != per_run * len(command_lines) or [
            r["kind"] for r in records].count("login") != 6 * len(command_lines):
        return "records missing: %r" % [(r["kind"], r.get("where")) for r in records]
    return None


def run_log_login_in_error_case(tsh, root, workdir):
    """Login statements in error are login statements too: their passwords are masked."""
    put_files(workdir, {"job.tsh": (
        "login ann %(s)s-a on localhost extra;\nlogin ann %(s)s-b on $nosuch;\n"
        "login ann %(s)s-c on;\n" % {"s": SECRET}), "world.json": world(SECRET_USERS)})
    run_tsh(tsh, root, workdir, ["job.tsh"], {"TSH_RUN_LOG": "run.log"})
    records = read_run_log(workdir / "run.log")
    leaks = [r["text"] for r in records if SECRET in json.dumps(r)]
    if len(records) != 4 or leaks:
        return "records %r; with a password: %r" % ([r.get("text") for r in records], leaks)
    return None


def run_log_signal_case(sig, tsh, root, workdir):
    """A job ended by `sig` while `shell sleep 5;` runs: whole JSON lines only; SIGTERM and
    SIGHUP also leave the end record, with the signal."""
    put_files(workdir, {"job.tsh": "echo one;\n" + LOGIN + "fail;\nshell sleep 5;\necho never;\n",
                        "world.json": world()})
    proc = start(tsh, root, workdir, ["job.tsh"], {"TSH_RUN_LOG": "run.log"},
                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log = workdir / "run.log"
    deadline = time.monotonic() + HANG_GUARD_SECONDS
    while (not log.exists() or log.read_bytes().count(b"\n") < 3) and time.monotonic() < deadline:
        time.sleep(0.02)
    time.sleep(0.2)  # the shell is now waiting for the sleep
    proc.send_signal(sig)
    try:
        proc.wait(timeout=HANG_GUARD_SECONDS)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)  # the sleep left behind
        except ProcessLookupError:
            pass
    if proc.returncode != -sig:
        return "ended with %s, not by signal %d" % (proc.returncode, sig)
    records = read_run_log(log)
    got = [(r["kind"], r.get("where"), r.get("failure")) for r in records]
    want = [("echo", "job.tsh:1", False), ("login", "job.tsh:2", False),
            ("server statement", "job.tsh:3", True)]
    if sig != signal.SIGKILL:
        want.append(("end", None, None))
        end = records[-1]
        if (end.get("signal"), end.get("exit_status"), end.get("statements"),
                end.get("failures")) != (sig, 128 + sig, 3, 1):
            return "end record %r" % end
    return None if got == want else "records %r, expected %r" % (got, want)


# Where a failing statement began, as the run log's failure records say (under report).
# (files, failing records' where)
WHERE_ROWS = {
    "where_after_comment": ({"job.tsh": "/* c\n */\n\n  display\n user;\n"}, ["job.tsh:4"]),
    "where_two_on_a_line": ({"job.tsh": "echo a; display user; logout;\n"},
                            ["job.tsh:1", "job.tsh:1"]),
    "where_after_one_on_the_line": ({"job.tsh": "echo a;\n  display user;   logout\n;\n"},
                                    ["job.tsh:2", "job.tsh:2"]),
    "where_quote_over_lines": ({"job.tsh": "echo 'a\nb;\n'\n;logout;\n"}, ["job.tsh:4"]),
    "where_over_long_lines": ({"job.tsh": "echo\n" + "y" * 81915 + "\n;\ndisplay user;\n"},
                              ["job.tsh:1", "job.tsh:4"]),
    "where_over_long_then_same_line": ({"job.tsh": LONG_ECHO + "; display user;\n"},
                                       ["job.tsh:1", "job.tsh:1"]),
    "where_over_long_then_next_line": ({"job.tsh": LONG_ECHO + "\n;logout;\n"},
                                       ["job.tsh:1", "job.tsh:2"]),
    "where_end_of_file_in_statement": ({"job.tsh": "echo first;\necho 'never closed;\n"},
                                       ["job.tsh:2"]),
    "where_nested_by_path": ({"job.tsh": "echo a;\ntsh sub/in.tsh;\n",
                              "sub/in.tsh": "\n\nlogout;\n"}, ["sub/in.tsh:3"]),
}


def where_case(files, wheres, tsh, root, workdir):
    put_files(workdir, dict(files, **{"world.json": world()}))
    run = run_tsh(tsh, root, workdir, ["job.tsh"], {"TSH_RUN_LOG": "run.log",
                                                    "TSH_ON_ERROR": "report"})
    got = [r["where"] for r in read_run_log(workdir / "run.log") if r.get("failure")]
    if got != wheres:
        return "failures at %r, expected %r" % (got, wheres)
    line = report_line(len(wheres), wheres[0], 3)
    return None if line in run.out else "no %r in stdout" % line


# ---- the table -------------------------------------------------------------------------------

def incomplete_result_case(policy, tsh, root, workdir):
    """A table cut by a library call that fails while it is read (the fault-injecting
    build of the libraries fails the second fetch) is a failure of the shell's own."""
    faults = Path(root) / "lib" / "qubsim-faults"
    if not faults.is_dir():
        return None  # a build without shared libraries (the fuzz build) has no such library
    put_files(workdir, {"job.tsh": LOGIN + "good;\necho after;\n", "world.json": world()})
    counted = run_tsh(tsh, root, workdir, ["job.tsh"], {
        "TSH_CLIENT_LIBRARIES": str(faults), "TSH_FAULT_COUNT": str(workdir / "calls")})
    calls = (workdir / "calls").read_text().splitlines()
    fetches = [n for n, line in enumerate(calls, 1) if line.startswith("TavLOutputFetch")]
    if counted.status != 0 or len(fetches) < 2:
        return "the counting run: status %d, fetches %r" % (counted.status, fetches)
    run = run_tsh(tsh, root, workdir, ["job.tsh"], {
        "TSH_CLIENT_LIBRARIES": str(faults), "TSH_FAULT_CALL": str(fetches[1]),
        "TSH_FAULT_MODE": "error", "TSH_ON_ERROR": policy})
    if "qubtsh error: Result incomplete: TavLOutputFetch returned 2" not in run.out:
        return "no line for the cut result: %r" % run.out[-300:]
    if policy == "stop":
        wanted = stop_line("job.tsh:2", 3)
        if wanted not in run.out or "after" in run.out:
            return "no stop at job.tsh:2: %r" % run.out[-300:]
    elif "1 statement(s) failed; the first at job.tsh:2, status 3" not in run.out:
        return "no report of job.tsh:2: %r" % run.out[-300:]
    return None if run.status == 3 else "exit status %d, expected 3" % run.status


CASES = {}
for row_name, failing_row in FAILING.items():
    for policy in ("stop", "report"):
        for is_nested in (False, True):
            CASES["%s_%s_%s" % (row_name, policy, "nested" if is_nested else "top")] = partial(
                failing_case, failing_row, policy, is_nested)
for row_name, (login_args, login_output) in COMMAND_LINE_LOGINS.items():
    for policy in ("stop", "report"):
        CASES["%s_%s" % (row_name, policy)] = partial(command_line_case, login_args,
                                                      login_output, policy)
for row_name, stdin_row in STANDARD_INPUT.items():
    for policy in ("stop", "report"):
        CASES["%s_%s" % (row_name, policy)] = partial(standard_input_case, *stdin_row, policy)
for policy in ("stop", "report"):
    for is_nested in (False, True):
        CASES["lost_output_%s_%s" % (policy, "nested" if is_nested else "top")] = partial(
            lost_output_case, policy, is_nested)
for policy in ("stop", "report"):
    CASES["spool_cannot_write_at_end_%s" % policy] = partial(spool_failing_at_end_case, policy)
CASES["no_failure_under_stop"] = no_failure_case
for policy in ("stop", "report"):
    CASES["incomplete_result_%s" % policy] = partial(incomplete_result_case, policy)
for row_name, (exit_script, *exit_statuses) in EXIT_STATUSES.items():
    for policy, exit_status in zip(("stop", "report", None), exit_statuses):
        CASES["exit_%s_%s" % (row_name, policy or "unset")] = partial(
            exit_status_case, exit_script, policy, exit_status)
CASES["first_failure_in_stop_line"] = partial(
    final_line_case, "status 256;\nstatus 2;\n", "stop", stop_line("job.tsh:2", 256))
CASES["first_failure_in_report_line"] = partial(
    final_line_case, "status 256;\nstatus 2;\nlogout;\nlogout;\n", "report",
    report_line(3, "job.tsh:2", 256))
for row_name, (unknown_env, unknown_err) in UNKNOWN_VALUES.items():
    CASES["unknown_" + row_name] = partial(unknown_value_case, unknown_env, unknown_err)
CASES["timing_script_and_spool"] = timing_case
CASES["timing_prompted"] = timing_prompted_case
CASES["timing_before_stop_line"] = timing_stop_case
CASES["timing_measured"] = timing_measured_case
CASES["run_log_records"] = run_log_records_case
CASES["run_log_appended_mode_600"] = run_log_appended_case
CASES["run_log_cannot_open"] = run_log_cannot_open_case
CASES["run_log_no_password"] = partial(run_log_secret_case, [
    ["-l", "ann", SECRET + "-a"], ["-u", "bob", "-p", SECRET + " b", "-s", "localhost"],
    ["-l", "ann", SECRET + "-wrong"]])
CASES["run_log_no_password_login_in_error"] = run_log_login_in_error_case
CASES["run_log_sigkill"] = partial(run_log_signal_case, signal.SIGKILL)
CASES["run_log_sigterm"] = partial(run_log_signal_case, signal.SIGTERM)
CASES["run_log_sighup"] = partial(run_log_signal_case, signal.SIGHUP)
for row_name, (where_files, where_list) in WHERE_ROWS.items():
    CASES[row_name] = partial(where_case, where_files, where_list)


def run_case(name, tsh, root):
    with tempfile.TemporaryDirectory(prefix="tsh-jobs-%s-" % name) as tmp:
        try:
            return CASES[name](tsh, root, Path(tmp))
        except AssertionError as problem:
            return str(problem)


if __name__ == "__main__":
    sys.exit(listed.main(__doc__, CASES, run_case))
