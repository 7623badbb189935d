#!/usr/bin/python3
"""Runs tsh-check on good and bad scripts and compares its whole report and exit status.

Each case in CASES puts its files into a fresh working directory (nested scripts are
named relative to it, as the shell names them), runs tsh-check once with the case's
arguments and compares standard output, standard error and the exit status exactly.
Files the case names in `absent` must not exist afterwards: the checker carries nothing
out (no spool file, no shell escape). tsh-check is the sibling of the tsh given.

  check.py --tsh build/bin/tsh --root build NAME...   (no NAME: every case)
  check.py --list
"""
import os
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
import listed  # the command line shared by the scripts that list their cases

HANG_GUARD_SECONDS = 120  # ends a checker that never returns; not a check on speed
USAGE = "usage: tsh-check SCRIPT [ARGUMENT ...]\n"
LONG = "echo " + "x" * 90000 + ";\n"  # beyond the 81920-byte default statement size


@dataclass
class Case:
    files: dict          # name -> content (text, or bytes as they are), put in the working
                         # directory (sub/dirs made); \udcNN in a name is the byte NN
    args: list           # command line after tsh-check
    out: str             # the whole expected standard output
    status: int          # the expected exit status
    err: str = ""        # the whole expected standard error
    stdin: str = ""      # standard input
    absent: list = field(default_factory=list)  # files that must not exist afterwards
    env: dict = field(default_factory=dict)     # environment beyond the usual one


def missing(script, line, name):
    return "%s:%d: Variable doesn't exist - $%s\n" % (script, line, name)


CASES = {
    # Every kind of statement, all of them sound: nothing to report.
    "clean_script": Case(
        {"t.tsh": "/* every kind of statement */\n"
                  "login admin password;\nlogin admin identified by password on localhost;\n"
                  "display user;\nset message level warning;\nset column_width 30;\n"
                  "set column_width default;\nset tavl_statement size 100000;\n"
                  "set who = admin;\necho checking $who with $1 and $(who)s;\n"
                  "echo \\$x '$y' \"$HOME\";\nshell touch escaped.txt;\n"
                  "spool on to spool.log;\nspool off;\ntsh lib.tsh first \"second arg\";\n"
                  "echo $from_lib $1;\nversion;\nlogout;\nexit 0;\necho never $undefined;\n",
         "lib.tsh": "echo $1 $2;\nset from_lib = yes;\n"},
        ["t.tsh", "one"], "", 0, absent=["escaped.txt", "spool.log"]),
    "parse_errors": Case(
        {"t.tsh": "echo ok;\nset x =;\n;\nset message level loud;\nexit now;\n"},
        ["t.tsh"],
        "t.tsh:2: Parse error near ;\nt.tsh:3: Parse error near ;\n"
        "t.tsh:4: Parse error near loud\nt.tsh:5: Bad Exit Status - now\n", 1),
    # Too long for the default size; once the size is raised, the same statement fits.
    "statement_size": Case(
        {"t.tsh": LONG + "set tavl_statement size 100000;\n" + LONG + "echo $late;\n"},
        ["t.tsh"],
        "t.tsh:1: Statement exceeds maximum possible size\n" + missing("t.tsh", 4, "late"), 1),
    "end_of_file_in_statement": Case(
        {"t.tsh": "echo first;\n\necho 'never closed;\n"}, ["t.tsh"],
        "t.tsh:3: End of File breaks the statement\n", 1),
    "bad_variable_names": Case(
        {"t.tsh": "echo $$;\necho $(x;\necho $-;\n"}, ["t.tsh"],
        "t.tsh:1: Bad Variable Name - $$\nt.tsh:2: Bad Variable Name - $(x\n"
        "t.tsh:3: Bad Variable Name - $-\n", 1),
    # Used before its set statement; parameters from the command line; the environment
    # in any letter case; set 3 beyond the parameters makes a variable named 3.
    "undefined_variables": Case(
        {"t.tsh": "echo $1 $2;\necho $greeting;\nset greeting = hello;\n"
                  "echo $greeting $HOME $home;\nset 1 = changed;\nset 3 = named;\n"
                  "echo $1 $3 $0 $?;\n"},
        ["t.tsh", "one"], missing("t.tsh", 1, "2") + missing("t.tsh", 2, "greeting"), 1),
    # Names are relative to the working directory, not to the script that names them.
    "missing_nested_scripts": Case(
        {"t.tsh": "tsh missing.tsh a b;\ntsh scripts;\ntsh scripts/inner.tsh;\n",
         "scripts/inner.tsh": "tsh helper.tsh;\n", "scripts/helper.tsh": "echo helper;\n"},
        ["t.tsh"],
        "t.tsh:1: can't open file missing.tsh\nt.tsh:2: can't open file scripts\n"
        "scripts/inner.tsh:1: can't open file helper.tsh\n", 1),
    # A nested script's arguments are its $1..$n, its variables stay, and the caller's
    # parameters come back; a script run without arguments has none.
    "nested_with_arguments": Case(
        {"t.tsh": "tsh lib.tsh 'a b' c;\necho $1 $libvar;\necho $2;\n",
         "lib.tsh": "echo $1 $2 $0;\necho $3;\nset libvar = yes;\ntsh lib2.tsh;\n",
         "lib2.tsh": "echo $1;\n"},
        ["t.tsh", "top"],
        missing("lib.tsh", 2, "3") + missing("lib2.tsh", 1, "1") + missing("t.tsh", 3, "2"), 1),
    # As in the shell: refused 64 levels down; what each level finds is reported once.
    "self_recursion": Case(
        {"t.tsh": "echo round $1;\ntsh t.tsh again;\necho $after;\n"}, ["t.tsh", "first"],
        "t.tsh:2: can't open file t.tsh: scripts nested deeper than 64 levels\n"
        + missing("t.tsh", 3, "after"), 1),
    # Two self-calls would double the runs with every level: the check stops.
    "self_recursion_doubling": Case(
        {"t.tsh": "tsh t.tsh;\ntsh t.tsh;\n"}, ["t.tsh"],
        "t.tsh:1: can't open file t.tsh: scripts nested deeper than 64 levels\n"
        "t.tsh:2: can't open file t.tsh: scripts nested deeper than 64 levels\n"
        "t.tsh:1: checking stopped after 100000 nested script runs: scripts that run each "
        "other this often would not end\n", 1),
    "spool_files": Case(
        {"t.tsh": "spool on to spool.log;\nspool on to no/such/dir/x.log;\nspool on to logs;\n"
                  "spool on to logs/ok.log;\nspool on to %s.log;\nspool off;\n" % ("n" * 252),
         "logs/keep": ""},
        ["t.tsh"],
        "t.tsh:2: Unable to open log file no/such/dir/x.log: directory no/such/dir does not "
        "exist\nt.tsh:3: Unable to open log file logs: it is a directory\n"
        "t.tsh:5: Unable to open log file %s.log: names longer than 255 bytes are refused\n"
        % ("n" * 252), 1, absent=["spool.log", "logs/ok.log"]),
    # What the shell refuses to carry out in a script.
    "refused_statements": Case(
        {"t.tsh": "login;\nset 0 = x;\nset column_width 3;\nexit 99999999999;\necho still;\n"},
        ["t.tsh"],
        "t.tsh:1: This is only available in interactive mode.\n"
        "t.tsh:2: Can't set the value of $0.\nt.tsh:3: Bad size for column width - 3\n"
        "t.tsh:4: Bad Exit Status - 99999999999\n", 1),
    # A value that makes a statement too long ends the shell: nothing after it runs.
    "fatal_substitution": Case(
        {"t.tsh": "set v = %s;\necho %s;\necho $never;\n" % ("v" * 1000, "$v" * 100)},
        ["t.tsh"], "t.tsh:2: TSH Fatal Error: Tsh Buffer Overflow\n", 1),
    # The script is read once, so a pipe can be checked.
    "script_from_pipe": Case({}, ["/dev/stdin"], missing("/dev/stdin", 2, "x"), 1,
                             stdin="echo a;\necho $x;\n"),
    # The shell drops everything after a "/*" that nothing closes: reported on its line,
    # in the script that holds it; the caller of a nested script goes on.
    "unclosed_comment": Case(
        {"t.tsh": "tsh sub.tsh;\necho $u;\n/* end */\n\n /*/ echo never;\n",
         "sub.tsh": "echo a\n/* b;\n"},
        ["t.tsh"],
        "sub.tsh:1: End of File breaks the statement\n"
        "sub.tsh:2: comment not closed: the rest of the script is never run\n"
        + missing("t.tsh", 2, "u")
        + "t.tsh:5: comment not closed: the rest of the script is never run\n", 1),
    # The report is UTF-8 in every locale: bytes that are not UTF-8 are written as \xNN.
    "report_is_utf8": Case(
        {"t\udce9.tsh": b"echo $\xe9t\xe9 $\xc3\x97;\n"}, ["t\udce9.tsh"],
        "t\\xE9.tsh:1: Bad Variable Name - $\\xE9\nt\\xE9.tsh:1: Bad Variable Name - $\u00d7\n",
        1),
    "report_is_utf8_latin1": Case(
        {"t.tsh": b"tsh caf\xe9.tsh;\ntsh n\xe9.tsh;\n", "n\udce9.tsh": b"echo $u;\n"},
        ["t.tsh"],
        "t.tsh:1: can't open file caf\\xE9.tsh\n" + missing("n\\xE9.tsh", 1, "u"), 1,
        env={"LC_ALL": "en_US.ISO-8859-1"}),
    "usage_no_script": Case({}, [], "", 2, err="tsh-check: no script named\n" + USAGE),
    "usage_missing_script": Case({}, ["nope.tsh"], "", 2,
                                 err="tsh-check: can't open file nope.tsh\n" + USAGE),
    "usage_directory_script": Case({"d/keep": ""}, ["d"], "", 2,
                                   err="tsh-check: can't open file d\n" + USAGE),
    "usage_unknown_option": Case({}, ["-x", "t.tsh"], "", 2,
                                 err="tsh-check: unknown option -x\n" + USAGE),
    "help": Case({}, ["-h"], USAGE, 0),
}


def environment(root, workdir, extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KELVAPATH": str(root),
           "LC_ALL": "C.UTF-8", "HOME": str(workdir)}
    env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
    env.update(extra)
    return env


def compare(what, got, expected):
    if got == expected:
        return None
    return "%s differs:\n--- expected\n%s--- got\n%s" % (what, expected, got)


def run_case(name, checker, root):
    case = CASES[name]
    with tempfile.TemporaryDirectory(prefix="tsh-check-%s-" % name) as tmp:
        workdir = Path(tmp)
        for file_name, content in case.files.items():
            (workdir / file_name).parent.mkdir(parents=True, exist_ok=True)
            if isinstance(content, bytes):
                (workdir / file_name).write_bytes(content)
            else:
                (workdir / file_name).write_text(content)
        proc = subprocess.Popen([checker] + case.args, cwd=workdir,
                                env=environment(root, workdir, case.env), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        try:
            out, err = proc.communicate(case.stdin.encode(), timeout=HANG_GUARD_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            return "hung: killed after %d s" % HANG_GUARD_SECONDS
        try:
            out = out.decode()
        except UnicodeDecodeError as fault:
            return "standard output is not UTF-8: %s" % fault
        problem = (compare("standard output", out, case.out)
                   or compare("standard error", err.decode(errors="replace"), case.err))
        if problem:
            return problem
        if proc.returncode != case.status:
            return "exit status %d, expected %d" % (proc.returncode, case.status)
        made = [f for f in case.absent if (workdir / f).exists()]
        return "the check made %s" % ", ".join(made) if made else None



if __name__ == "__main__":
    sys.exit(listed.main(__doc__, CASES, lambda name, tsh, root: run_case(
        name, str(Path(tsh).parent / "tsh-check"), root)))
