#!/usr/bin/python3
"""Runs tsh on a pseudo-terminal and checks whole dialogues: prompts, typed text, hidden input.

Each dialogue in DIALOGUES is a command line and a list of steps. ("send", text) types text
(Enter is "\r"; the terminal echoes typed text, and that echo is part of the transcript);
("hidden", text) first waits until the shell has switched terminal echo off for a password
entry, then types; ("expect", text) requires that exactly this text is what arrives next;
("until", text) skips output up to and including the next `text` (the line editor's cursor
moves and redraws, which are libedit's business, not ours); ("signal", number) sends a signal
to the shell, which must then end by it. Every dialogue must leave the terminal in the mode
it found it (canonical input with echo).
Line ends are compared after the terminal's CR LF is turned back into LF. At the end the
shell must have closed the terminal and exited with the given status. A dialogue may put
files into the shell's working directory first (nested scripts), and name files there whose
whole content is checked after the run (a spool file). A dialogue may preload a test library
of the build tree into the shell (LD_PRELOAD), to take away what the system would give it.

  terminal.py --tsh build/bin/tsh --root build NAME...   (no NAME: every dialogue)
  terminal.py --list
"""
import os
import signal
import sys
import termios
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
import listed  # the command line shared by the scripts that list their cases

try:
    import pexpect  # Debian's python3-pexpect
except ImportError:
    pexpect = None

HERE = Path(__file__).resolve().parent
WAIT_GUARD_SECONDS = 30  # ends a dialogue whose shell stops answering; not a check on speed
BANNER = ("\n Quillmere Qubeon TavL Shell - Release 6.5.5 (ZQUB6553B001)\n"
          " (C) Copyright Quillmere Systems 2026. All rights reserved.\n\n")
COMPLETED = "\n  TavL Shell completed\n\n"
NOT_LOGGED_IN = "\n      qubtsh error: Not logged in to Qubeon\n\n"
REFUSED = "\n   ERROR - 1051021 - No server answers at host nohost.\n\n"
NO_SERVERS = {"QUBEON_SERVERS": str(HERE / "fixtures" / "no-servers.json")}
# localhost (current release) and oldhost (legacy release), each with the users admin
# (password "password"), old (expired, "old-secret") and fresh (must change, "fresh-secret").
TWO_SERVERS = {"QUBEON_SERVERS": str(HERE / "fixtures" / "two-servers.json")}
CHANGE = ("\n      You are required to change your password at this time\n"
          "      Please enter your old password: ")
NEW = "      Please enter your new password: "
AGAIN = "      Please enter your new password again: "


def opened(session, user, host, legacy=False):
    """The message of a session that opens, as the current or the legacy printer shows it."""
    text = "1051010 - Session %d opened for user %s on %s.\n" % (session, user, host)
    return "\n" + (" " if legacy else " OK/INFO - ") + text + "\n"


def session_table(session, user, host, legacy=False):
    """The result of `display session` with one session, at the default column width."""
    done = " 1241045 - Statement done.\n" if legacy else " OK/INFO - 1241045 - Statement done.\n"
    return ("\n" + " %-19s %-19s %-19s\n" % ("session", "user", "host")
            + "+-------------------" * 3 + "\n"
            + " %19d %-19s %-19s\n" % (session, user, host) + "\n" + done + "\n")


@dataclass
class Dialogue:
    args: list
    steps: list
    status: int = 0  # exit status; or -N: ended by signal N
    env: dict = field(default_factory=dict)
    files: dict = field(default_factory=dict)  # name -> content, put in the working directory
    files_after: dict = field(default_factory=dict)  # name -> whole content expected at the end,
                                                     # or a function(path) -> problem or None
    modes: dict = field(default_factory=dict)  # name -> mode of a file put there
    preload: str = ""  # a library of the build tree, relative to the root, for LD_PRELOAD


def send(text): return ("send", text)
def hidden(text): return ("hidden", text)
def expect(text): return ("expect", text)
def until(text): return ("until", text)
def kill(number): return ("signal", number)


EDITING = {"TERM": "xterm"}  # line editing on; every other dialogue runs with TERM=dumb
CTRL_C = "\x03"
LEFT, RIGHT, UP = "\x1b[D", "\x1b[C", "\x1b[A"
OUTPUT_CUT = "      qubtsh error: Output interrupted: the remaining rows were not printed\n"
# localhost with admin/password and `display big`, a table of a million rows with a
# message after its last batch and one at its end.
BIG_TABLE = {"QUBEON_SERVERS": str(HERE / "fixtures" / "big-table.json")}
HISTORY = ".local/state/tsh/history"  # under HOME, the dialogue's directory
# Preloaded, makes dlopen("libedit.so.2") fail without an error text (tests/e2e/no_libedit.cpp).
NO_LIBEDIT = "lib/no-libedit/libnolibedit.so"
LIBEDIT_UNLOADABLE = ("tsh: warning: lines are read without editing: libedit.so.2 cannot be"
                      " loaded (the dynamic loader gave no reason)\n")


def typed_as_is(first_output):
    """A statement typed at a terminal that does not edit lines (its own echo is the
    transcript) runs, and end of input ends the shell normally."""
    return [expect(BANNER + first_output + "TAVL> "),
            send("echo 'abc';\r"), expect("echo 'abc';\n" + "\nabc\n\nTAVL> "),
            send("\x04"), expect(COMPLETED)]


# Ctrl-C pressed right behind typed keys, without waiting for their echo, may reach the shell
# between its wait for a key and the read of that key: each repetition is one more chance.
CTRL_C_REPEATS = 6
ABANDONED = "\n      qubtsh error: Login abandoned: interrupted\n\nTAVL> "
CHANGE_ABANDONED = "\n      qubtsh error: Password change abandoned: interrupted\n\nTAVL> "
# localhost with one user whose password appears nowhere else.
ONE_USER_WORLD = ('{"servers": [{"hosts": ["localhost"], "release": "6.5.5",'
                  ' "users": [{"name": "admin", "password": "kq-unseen-47"}]}]}')


def ctrl_c_behind(steps_before, typed, answer, times=CTRL_C_REPEATS):
    """`times` times: the steps that reach the prompt, `typed` and at once Ctrl-C, then
    `answer` (what the shell shows up to its next prompt)."""
    steps = []
    for _ in range(times):
        steps += steps_before + [send(typed), send(CTRL_C), until(answer)]
    return steps


def private_file(content):
    """A check of a file that must hold exactly `content` and be readable by its owner only."""
    def check(path):
        if not path.exists():
            return "file %s is missing" % path.name
        mode = path.stat().st_mode & 0o777
        if mode != 0o600:
            return "file %s has mode %o, not 600" % (path.name, mode)
        if path.read_bytes() != content.encode():
            return mismatch(content.encode(), path.read_bytes(), "file %s" % path.name)
        return None
    return check


DIALOGUES = {
    # The interactive prompt, Enter at a fresh prompt, the continuation prompt.
    "prompts": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("\r"), expect("\n" + "\nTAVL> "),
        send("echo a\r"), expect("echo a\n" + "   2> "),
        send("  b;\r"), expect("  b;\n" + "\na\n  b\n\nTAVL> "),
        send("/* just a comment */\r"), expect("/* just a comment */\n" + "\nTAVL> "),
        send("set column_width 30;\r"), expect("set column_width 30;\n" + "\nTAVL> "),
        send("display user;\r"), expect("display user;\n" + NOT_LOGGED_IN + "TAVL> "),
        send("exit 5;\r"), expect("exit 5;\n" + COMPLETED),
    ], status=5),
    # The prompt after each kind of statement: after an assignment or a setting it follows
    # an empty line; a nested script runs in script mode and prompts again when it ends.
    "statement_kinds": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("echo hi;\r"), expect("echo hi;\n" + "\nhi\n\nTAVL> "),
        send("set x = 5;\r"), expect("set x = 5;\n" + "\nTAVL> "),
        send("set message level all;\r"), expect("set message level all;\n" + "\nTAVL> "),
        send("set tavl_statement size 90000;\r"),
        expect("set tavl_statement size 90000;\n" + "\nTAVL> "),
        send("version;\r"), expect("version;\n" + BANNER + "TAVL> "),
        send("select $x;\r"), expect("select $x;\n" + NOT_LOGGED_IN + "TAVL> "),
        send("logout;\r"), expect("logout;\n" + NOT_LOGGED_IN + "TAVL> "),
        send("set x;\r"),
        expect("set x;\n" + "\n      zozera error: Parse error near ;\n\n" + "TAVL> "),
        send("echo $nosuch;\r"),
        expect("echo $nosuch;\n" + "\n      zozera error: Variable doesn't exist - $nosuch\n\n"
               + "TAVL> "),
        send("spool on to t.log;\r"), expect("spool on to t.log;\n" + "\nTAVL> "),
        send("spool off;\r"), expect("spool off;\n" + "\nTAVL> "),
        send("shell echo hi;\r"), expect("shell echo hi;\n" + "hi\n" + "\nTAVL> "),
        send("shell;\r"), expect("shell;\n" + "sh> "),  # the program named by SHELL
        send("echo $((6 * 7))\r"), expect("echo $((6 * 7))\n" + "42\n" + "sh> "),
        send("exit\r"), expect("exit\n" + "\nTAVL> "),
        send("tsh n.tsh $x;\r"),
        expect("tsh n.tsh $x;\n" + "\n" + "in n.tsh 5\n\n" + "TAVL> display user;"
               + "\n" + NOT_LOGGED_IN + "TAVL> "),
        send("tsh missing.tsh;\r"),
        expect("tsh missing.tsh;\n" + "\n      qubtsh error: can't open file missing.tsh\n\n"
               + "TAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ], env={"SHELL": "/bin/sh", "PS1": "sh> "}, files={"n.tsh": "echo in n.tsh $1;\ndisplay user;\n"}),
    # End of input (Ctrl-D) at the prompt ends the shell normally.
    "end_of_input": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("\x04"), expect(COMPLETED),
    ]),
    # -u: the password is read from the terminal with asterisks; Backspace erases one,
    # Backspace on an empty entry and arrow keys do nothing, at most 101 characters count.
    "command_line_password": Dialogue(["-u", "admin", "-s", "nohost"], [
        expect(BANNER + "Enter Password> "),
        hidden("\x7f"), send("ab"), expect("**"),
        send("\x7f"), expect("\b \b"),
        send("\x1b[A"), send("c"), expect("*"),
        send("x" * 110), expect("*" * 99),
        send("\r"), expect("\n" + REFUSED + "TAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ], env=NO_SERVERS),
    # -s alone: the user name is asked (again while empty; blanks are dropped), then the
    # password.
    "command_line_user_name": Dialogue(["-s", "nohost"], [
        expect(BANNER + "Enter UserName> "),
        send("\r"), expect("\n" + "Enter UserName> "),
        send(" ad min\r"), expect(" ad min\n" + "Enter Password> "),
        hidden("pw\r"), expect("**\n" + REFUSED + "TAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ], env=NO_SERVERS),
    # login; asks for user name, password and host, asking again while an answer is empty.
    "login_statement": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("login;\r"), expect("login;\n" + "Enter UserName> "),
        send("bob\r"), expect("bob\n" + "Enter Password> "),
        hidden("\r"), expect("\n" + "Enter Password> "),
        hidden("x\r"), expect("*\n" + "Enter Host> "),
        send("nohost\r"), expect("nohost\n" + REFUSED + "TAVL> "),
        send("quit;\r"), expect("quit;\n" + COMPLETED),
    ], env=NO_SERVERS),
    # Ctrl-D at a login prompt abandons only the login: end of file on a terminal is
    # one-shot, so the shell goes on reading statements from it.
    "command_line_user_name_eof": Dialogue(["-s", "somehost"], [
        expect(BANNER + "Enter UserName> "),
        send("\x04"),
        expect("\n      qubtsh error: Login abandoned: end of input at the user name prompt\n\n"
               + "TAVL> "),
        send("echo ok;\r"), expect("echo ok;\n" + "\nok\n\nTAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ]),
    "login_statement_host_eof": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("login;\r"), expect("login;\n" + "Enter UserName> "),
        send("bob\r"), expect("bob\n" + "Enter Password> "),
        hidden("x\r"), expect("*\n" + "Enter Host> "),
        send("\x04"),
        expect("\n      qubtsh error: Login abandoned: end of input at the host prompt\n\n"
               + "TAVL> "),
        send("echo ok;\r"), expect("echo ok;\n" + "\nok\n\nTAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ]),
    # -s with a script: the user name is the script's first line, the password is typed;
    # the script's statements then run in the session.
    "server_command_line_script_user": Dialogue(["-s", "localhost", "s.tsh"], [
        expect(BANNER + "Enter UserName> " + "Enter Password> "),
        hidden("password\r"), expect("********\n" + opened(1, "admin", "localhost")),
        expect("TAVL> display session;\n" + session_table(1, "admin", "localhost")),
        expect("TAVL> logout;\n" + "\n      User admin is logged out\n\n" + COMPLETED),
    ], env=TWO_SERVERS, files={"s.tsh": "admin\ndisplay session;\nlogout;\n"}),
    # A wrong password typed for -u is refused by the server; a bare login statement then
    # opens a session, and logout names its user.
    "server_login_prompts": Dialogue(["-u", "admin"], [
        expect(BANNER + "Enter Password> "),
        hidden("wrong\r"),
        expect("*****\n" + "\n   ERROR - 1051020 - Login refused for user admin: wrong user name"
               " or password.\n\n" + "TAVL> "),
        send("login;\r"), expect("login;\n" + "Enter UserName> "),
        send("admin\r"), expect("admin\n" + "Enter Password> "),
        hidden("password\r"), expect("********\n" + "Enter Host> "),
        send("localhost\r"), expect("localhost\n" + opened(2, "admin", "localhost") + "TAVL> "),
        send("logout;\r"), expect("logout;\n" + "\n      User admin is logged out\n\n" + "TAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ], env=TWO_SERVERS),
    # An expired password (the core login's demand): the old password once, the new one
    # twice, again after a mismatch; the session opens with the new password. The spool
    # file holds the prompts and a line break for each entry, never what was typed.
    "server_password_expired": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("spool on to s.log;\r"), expect("spool on to s.log;\n" + "\nTAVL> "),
        send("login;\r"), expect("login;\n" + "Enter UserName> "),
        send("old\r"), expect("old\n" + "Enter Password> "),
        hidden("old-secret\r"), expect("**********\n" + "Enter Host> "),
        send("localhost\r"), expect("localhost\n" + CHANGE),
        hidden("old-secret\r"), expect("**********\n" + NEW),
        hidden("new-1\r"), expect("*****\n" + AGAIN),
        hidden("new-2\r"), expect("*****\n" + "      Passwords don't match, try again.\n" + NEW),
        hidden("new-2\r"), expect("*****\n" + AGAIN),
        hidden("new-2\r"), expect("*****\n" + opened(1, "old", "localhost") + "TAVL> "),
        send("display session;\r"),
        expect("display session;\n" + session_table(1, "old", "localhost") + "TAVL> "),
        send("spool off;\r"), expect("spool off;\n" + "\nTAVL> "),
        send("login old new-2;\r"),
        expect("login old new-2;\n" + opened(2, "old", "127.0.0.1") + "TAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ], env=dict(TWO_SERVERS, QUBEON_TRACE="trace.log"), files_after={"s.log": (
        "TAVL> login;\n" + "Enter UserName> \n" + "Enter Password> \n" + "Enter Host> \n"
        + CHANGE + "\n" + NEW + "\n" + AGAIN + "\n" + "      Passwords don't match, try again.\n"
        + NEW + "\n" + AGAIN + "\n" + opened(1, "old", "localhost")
        + "TAVL> display session;\n" + session_table(1, "old", "localhost") + "TAVL> spool off;"),
        # Both lists of the core login with the password change are freed.
        "trace.log": "".join(call + "\n" for call in (
            "TavLInit", "QubInit", "QubLogin localhost old", "QubLoginSetPassword localhost old",
            "QubGetVersion", "QubLogout", "QubFree", "QubFree", "QubTerm",
            "TavLSessionCreate localhost old", "TavLMessageFetch 1",
            "TavLExec 1 display session", "TavLOutputDescribe 1 1 3", "TavLColumnDefine 1 1",
            "TavLColumnDefine 1 2", "TavLColumnDefine 1 3", "TavLOutputFetch 1",
            "TavLOutputFetch 1", "TavLMessageFetch 1", "TavLSessionDestroy 1",
            "QubInit", "QubLogin 127.0.0.1 old", "QubGetVersion", "QubLogout", "QubFree", "QubTerm",
            "TavLSessionCreate 127.0.0.1 old", "TavLMessageFetch 2", "TavLSessionDestroy 2",
            "TavLTerm"))}),
    # A password that must change (the statement libraries' demand), on a current server at
    # the command-line login and on a legacy server at a login statement.
    "server_password_must_change": Dialogue(["-l", "fresh", "fresh-secret"], [
        expect(BANNER + CHANGE),
        hidden("fresh-secret\r"), expect("************\n" + NEW),
        hidden("fresh-1\r"), expect("*******\n" + AGAIN),
        hidden("fresh-1\r"), expect("*******\n" + opened(2, "fresh", "127.0.0.1") + "TAVL> "),
        send("login fresh fresh-secret on oldhost;\r"),
        expect("login fresh fresh-secret on oldhost;\n" + CHANGE),
        hidden("fresh-secret\r"), expect("************\n" + NEW),
        hidden("fresh-2\r"), expect("*******\n" + AGAIN),
        hidden("fresh-2\r"),
        expect("*******\n" + opened(4, "fresh", "oldhost", legacy=True) + "TAVL> "),
        send("display session;\r"),
        expect("display session;\n" + session_table(4, "fresh", "oldhost", legacy=True) + "TAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ], env=TWO_SERVERS),
    # Two empty new entries agree; the server refuses the empty password and no session opens.
    "server_password_empty_new": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("login fresh fresh-secret;\r"), expect("login fresh fresh-secret;\n" + CHANGE),
        hidden("fresh-secret\r"), expect("************\n" + NEW),
        hidden("\r"), expect("\n" + AGAIN),
        hidden("\r"),
        expect("\n" + "\n   ERROR - 1051024 - The new password must not be empty.\n\n" + "TAVL> "),
        send("display user;\r"), expect("display user;\n" + NOT_LOGGED_IN + "TAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ], env=TWO_SERVERS),
    # An expired user who gives an empty new password: the core login's change is refused,
    # so the session creation demands a change too, and its second core login asks once
    # more; the third refusal is the server's message, and the shell goes on.
    "server_password_expired_empty_new": Dialogue(["-l", "old", "old-secret"], [
        expect(BANNER + CHANGE),
        hidden("old-secret\r"), expect("**********\n" + NEW), hidden("\r"), expect("\n" + AGAIN),
        hidden("\r"), expect("\n" + CHANGE),
        hidden("old-secret\r"), expect("**********\n" + NEW), hidden("\r"), expect("\n" + AGAIN),
        hidden("\r"), expect("\n" + CHANGE),
        hidden("old-secret\r"), expect("**********\n" + NEW), hidden("\r"), expect("\n" + AGAIN),
        hidden("\r"),
        expect("\n" + "\n   ERROR - 1051024 - The new password must not be empty.\n\n" + "TAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ], env=TWO_SERVERS),

    # Line editing: Ctrl-A, Ctrl-E, the arrows and Backspace change the line before Enter;
    # the spool file gets the line as it was entered, never the editor's cursor moves.
    "editing_keys": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("spool on to s.log;\r"), until("\nTAVL> "),
        send("cho 'axc';"), send("\x01"), send("e"), send("\x05"),
        send(LEFT * 3 + "\x7f" + RIGHT + LEFT), send("\r"), until("\nac\n\nTAVL> "),
        send("spool off;\r"), until("\nTAVL> "),
        send("exit;\r"), until(COMPLETED),
    ], env=EDITING, files_after={"s.log": "TAVL> echo 'ac';\n\nac\n\nTAVL> spool off;"}),
    # A statement of two lines is one history entry: recalled with the up arrow and
    # entered, it runs as typed, and the console shows no continuation prompt for it
    # (the spool file still gets the one it got when the statement was typed).
    "editing_recall_multiline": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("spool on to s.log;\r"), until("\nTAVL> "),
        send("echo 'a\r"), until("\n   2> "),
        send("b';\r"), until("\n\na\nb\n\nTAVL> "),
        send(UP), until("b';"), send("\r"), expect("\n\na\nb\n\nTAVL> "),
        send("spool off;\r"), until("\nTAVL> "),
        send("exit;\r"), until(COMPLETED),
    ], env=EDITING, files_after={"s.log": ("TAVL> echo 'a\n   2> b';\n\na\nb\n\n" * 2)
                                 + "TAVL> spool off;"}),
    # Ctrl-C at the prompt drops the line being typed, and a statement of several lines
    # with an open quote; the shell goes on with a fresh statement.
    "editing_ctrl_c_at_prompt": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("echo 'never"), until("never"), send(CTRL_C), expect("^C\nTAVL> "),
        send("echo 'open\r"), until("\n   2> "), send(CTRL_C), expect("^C\nTAVL> "),
        send("echo 'fresh';\r"), until("\nfresh\n\nTAVL> "),
        send("exit;\r"), until(COMPLETED),
    ], env=EDITING),
    # Without line editing Ctrl-C does the same; the terminal shows its own ^C.
    "ctrl_c_at_prompt_without_editing": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("echo 'open\r"), expect("echo 'open\n   2> "),
        send(CTRL_C), expect("^C\nTAVL> "),
        send("echo 'fresh';\r"), expect("echo 'fresh';\n\nfresh\n\nTAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ]),
    # Ctrl-C at the password prompt of a login statement abandons only that login.
    "ctrl_c_at_password_prompt": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("login;\r"), until("Enter UserName> "),
        send("admin\r"), until("Enter Password> "),
        hidden("pas"), expect("***"), send(CTRL_C),
        expect("\n\n      qubtsh error: Login abandoned: interrupted\n\nTAVL> "),
        send("display user;\r"), until(NOT_LOGGED_IN + "TAVL> "),
        send("exit;\r"), until(COMPLETED),
    ], env=dict(EDITING, **TWO_SERVERS)),
    # Ctrl-C typed right behind other keys gives a fresh prompt every time, and the next
    # key is never lost: at the first prompt, at a logged-in prompt after a statement ran,
    # at the password prompt and at each entry of the password-change dialogue.
    "editing_ctrl_c_behind_keys": Dialogue([], [
        expect(BANNER + "TAVL> "),
        *ctrl_c_behind([], "echo half", "^C\nTAVL> "),
        send("login admin kq-unseen-47 on localhost;\r"), until("\nTAVL> "),
        send("display session;\r"), until(session_table(1, "admin", "localhost") + "TAVL> "),
        *ctrl_c_behind([], "echo half", "^C\nTAVL> "),
        *ctrl_c_behind([send("login;\r"), until("Enter UserName> "),
                        send("admin\r"), until("Enter Password> "), hidden("")],
                       "kq-", ABANDONED),
        send("echo 'fresh';\r"), until("\nfresh\n\nTAVL> "),
        send("exit;\r"), until(COMPLETED),
    ], env=dict(EDITING, QUBEON_SERVERS="w.json"), files={"w.json": ONE_USER_WORLD}),
    "editing_ctrl_c_behind_keys_password_change": Dialogue([], [
        expect(BANNER + "TAVL> "),
        *ctrl_c_behind([send("login fresh fresh-secret;\r"), until(CHANGE), hidden("")],
                       "fre", CHANGE_ABANDONED),
        *ctrl_c_behind([send("login fresh fresh-secret;\r"), until(CHANGE),
                        hidden("fresh-secret\r"), until(NEW)],
                       "new", CHANGE_ABANDONED),
        *ctrl_c_behind([send("login fresh fresh-secret;\r"), until(CHANGE),
                        hidden("fresh-secret\r"), until(NEW), hidden("new-3\r"), until(AGAIN)],
                       "new", CHANGE_ABANDONED),
        send("echo 'fresh';\r"), until("\nfresh\n\nTAVL> "),
        send("exit;\r"), until(COMPLETED),
    ], env=dict(EDITING, **TWO_SERVERS)),
    # Ctrl-C while a table of a million rows prints: the rows stop with one line, the
    # statement's message still follows, and the session goes on.
    "editing_ctrl_c_during_table": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("login admin password on localhost;\r"), until("\nTAVL> "),
        send("display big;\r"), until("abcdefghij"), until("abcdefghij"),
        send(CTRL_C), until(OUTPUT_CUT + "\n WARNING - 1241046 - Last batch sent.\n"
                            " OK/INFO - 1241045 - Statement done.\n\nTAVL> "),
        send("display session;\r"), until(session_table(1, "admin", "localhost") + "TAVL> "),
        send("exit;\r"), until(COMPLETED),
    ], env=dict(EDITING, **BIG_TABLE)),
    # libedit cannot be loaded: one warning, then lines are read as typed and all else works.
    "editing_without_libedit": Dialogue([], typed_as_is(LIBEDIT_UNLOADABLE), env=EDITING,
                                        preload=NO_LIBEDIT),
    # A terminal that edits no lines never opens libedit, so its absence goes unmentioned.
    "no_editing_without_libedit": Dialogue([], typed_as_is(""), preload=NO_LIBEDIT),
    "editing_off_without_libedit": Dialogue([], typed_as_is(""), preload=NO_LIBEDIT,
                                            env=dict(EDITING, TSH_EDITING="0")),
    # The history file: mode 600, one entry per statement typed, and never a login
    # statement, a statement with a password, one that TSH_HISTIGNORE names, nor the
    # answers at the login prompts.
    "history_keeps_no_secrets": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("login admin password on localhost;\r"), until("\nTAVL> "),
        send("create user u identified by 'secret';\r"), until("\nTAVL> "),
        send("set pw = 'x';\r"), until("\nTAVL> "),
        send("echo $pw; echo 'private note';\r"), until("\nTAVL> "),
        send("display\r"), until("   2> "), send("user;\r"), until("\nTAVL> "),
        send("login;\r"), until("Enter UserName> "),
        send("admin\r"), until("Enter Password> "),
        hidden("password\r"), until("Enter Host> "),
        send("localhost\r"), until("\nTAVL> "),
        send("exit;\r"), until(COMPLETED),
    ], env=dict(EDITING, TSH_HISTIGNORE="echo 'private*:set pw*", **TWO_SERVERS),
       files_after={HISTORY: private_file("display\\nuser;\nexit;\n")}),
    # SIGTERM while a line is being edited: the terminal mode is restored and the history
    # of what was entered so far is saved before the shell ends by the signal.
    "editing_sigterm_mid_line": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("echo 'kept';\r"), until("\nkept\n\nTAVL> "),
        send("echo 'half"), until("half"), kill(signal.SIGTERM),
    ], status=-signal.SIGTERM, env=EDITING, files_after={HISTORY: private_file("echo 'kept';\n")}),
    # A password file of mode 600 answers for `-u USER -s HOST`: no password prompt.
    "password_file_used": Dialogue(["-u", "admin", "-s", "localhost"], [
        expect(BANNER + opened(1, "admin", "localhost") + "TAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ], env=dict(TWO_SERVERS, TSH_PASSFILE="pw"), files={"pw": "localhost:admin:password\n"},
       modes={"pw": 0o600}),
    # ... and is refused with one warning line when others may read it.
    "password_file_refused": Dialogue(["-u", "admin", "-s", "localhost"], [
        expect(BANNER + "tsh: warning: password file pw ignored: it is readable or writable by"
               " group or others\n" + "Enter Password> "),
        hidden("password\r"), expect("********\n" + opened(1, "admin", "localhost") + "TAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ], env=dict(TWO_SERVERS, TSH_PASSFILE="pw"), files={"pw": "localhost:admin:password\n"},
       modes={"pw": 0o644}),
    # TSH_ON_ERROR=stop does not end a shell whose statements a person types: the failures
    # print as always, and the first one's status is the exit status.
    "stop_typed_goes_on": Dialogue([], [
        expect(BANNER + "TAVL> "),
        send("login admin password on localhost;\r"),
        expect("login admin password on localhost;\n" + opened(1, "admin", "localhost") + "TAVL> "),
        send("fail;\r"), expect("fail;\n" + "\n   ERROR - 1051900 - It failed.\n\n" + "TAVL> "),
        send("logout;\r"), expect("logout;\n" + "\n      User admin is logged out\n\n" + "TAVL> "),
        send("display user;\r"), expect("display user;\n" + NOT_LOGGED_IN + "TAVL> "),
        send("echo ok;\r"), expect("echo ok;\n" + "\nok\n\nTAVL> "),
        send("exit;\r"), expect("exit;\n" + COMPLETED),
    ], status=42, env={"TSH_ON_ERROR": "stop", "QUBEON_SERVERS": "w.json"}, files={"w.json": (
        '{"servers": [{"hosts": ["localhost"], "release": "6.5.5",'
        ' "users": [{"name": "admin", "password": "password"}], "statements": [{"match": "fail",'
        ' "status": 42, "messages": [{"level": 2, "number": 1051900, "text": "It failed"}]}]}]}')}),
    # ... but with -i the terminal is read as a script: the first failure stops it.
    "stop_typed_with_i_stops": Dialogue(["-i"], [
        expect(BANNER),
        send("echo a;\r"), expect("echo a;\n" + "a\n\n"),
        send("display user;\r"),
        expect("display user;\n" + "TAVL> display user;\n" + NOT_LOGGED_IN
               + "      qubtsh error: Stopped at the first failure: -:2, status 3\n" + COMPLETED),
    ], status=3, env={"TSH_ON_ERROR": "stop"}),
}


class Transcript:
    """What the shell has written to the terminal and not yet matched, CR LF made LF."""

    def __init__(self, child):
        self.child = child
        self.pending = b""  # read but not yet matched
        self.held = b""     # a trailing CR that may be the start of CR LF

    def read_more(self):
        """Waits for more output; raises pexpect.EOF or pexpect.TIMEOUT."""
        chunk = self.child.read_nonblocking(4096, timeout=WAIT_GUARD_SECONDS)
        raw = self.held + chunk
        self.held = raw[-1:] if raw.endswith(b"\r") else b""
        self.pending += raw[:len(raw) - len(self.held)].replace(b"\r\n", b"\n")

    def until(self, text):
        """Skips output up to and including `text`; fails when it never comes."""
        want = text.encode()
        try:
            while want not in self.pending:
                self.read_more()
        except (pexpect.TIMEOUT, pexpect.EOF) as end:
            raise AssertionError(mismatch(want, self.pending[-2000:] + self.held,
                                          type(end).__name__ + " before"))
        self.pending = self.pending[self.pending.index(want) + len(want):]

    def expect(self, text):
        """Fails unless the next output is exactly `text`."""
        want = text.encode()
        try:
            while len(self.pending) < len(want) and want.startswith(self.pending):
                self.read_more()
        except (pexpect.TIMEOUT, pexpect.EOF) as end:
            raise AssertionError(mismatch(want, self.pending + self.held, type(end).__name__))
        if not self.pending.startswith(want):
            raise AssertionError(mismatch(want, self.pending, "different output"))
        self.pending = self.pending[len(want):]


def mismatch(want, got, why):
    return "%s\n  expected: %r\n  actual:   %r" % (why, want, got)


def run_dialogue(name, tsh, root):
    """Runs one dialogue; returns a problem description or None."""
    if pexpect is None:
        return "python3-pexpect is not installed"
    dialogue = DIALOGUES[name]
    with tempfile.TemporaryDirectory(prefix="tsh-term-%s-" % name) as tmp:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "KELVAPATH": str(root),
               "LC_ALL": "C.UTF-8", "HOME": tmp, "TERM": "dumb"}
        env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        env.update(dialogue.env)
        if dialogue.preload:
            library = root / dialogue.preload
            if not library.exists():
                return "no %s: it is built with the tests" % library
            env["LD_PRELOAD"] = str(library)
            # The sanitizer runtime wants to come first; the preloaded library only
            # passes calls on, so the order does not matter here.
            env["ASAN_OPTIONS"] = ":".join(
                filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        for file_name, content in dialogue.files.items():
            (Path(tmp) / file_name).write_text(content)
            os.chmod(Path(tmp) / file_name, dialogue.modes.get(file_name, 0o644))
        child = pexpect.spawn(tsh, dialogue.args, cwd=tmp, env=env, echo=True)
        transcript = Transcript(child)
        try:
            for kind, text in dialogue.steps:
                if kind in ("expect", "until"):
                    getattr(transcript, kind)(text)
                    continue
                if kind == "signal":
                    child.kill(text)
                    continue
                if kind == "hidden" and not child.waitnoecho(timeout=WAIT_GUARD_SECONDS):
                    return "the terminal echo was never switched off for the password"
                child.send(text.encode())
            try:
                transcript.read_more()
                return "output after the end of the dialogue: %r" % transcript.pending
            except pexpect.EOF:
                child.wait()
            mode = termios.tcgetattr(child.child_fd)[3]  # the pty's local modes
            if mode & (termios.ICANON | termios.ECHO) != termios.ICANON | termios.ECHO:
                return "the terminal was left without canonical input or echo"
        except pexpect.TIMEOUT:
            return "no end of the output (the shell did not exit)"
        except AssertionError as problem:
            return str(problem)
        finally:
            child.close(force=True)
        ended = child.exitstatus if child.signalstatus is None else -child.signalstatus
        if ended != dialogue.status:
            return "exit status: expected %d, actual %s (signal %s)" % (
                dialogue.status, child.exitstatus, child.signalstatus)
        for file_name, content in dialogue.files_after.items():
            path = Path(tmp) / file_name
            if callable(content):
                problem = content(path)
                if problem:
                    return problem
                continue
            actual = path.read_bytes() if path.exists() else None
            if actual != content.encode():
                return mismatch(content.encode(), actual, "file %s after the run" % file_name)
    return None



if __name__ == "__main__":
    sys.exit(listed.main(__doc__, DIALOGUES, run_dialogue))
