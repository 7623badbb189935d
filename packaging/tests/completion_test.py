#!/usr/bin/env python3
"""Tests of tsh's bash completion: what is offered for each word of a command line, in a
directory of a few files and with a hosts file of our own.
Usage: completion_test.py COMPLETION_SCRIPT"""

import os
import subprocess
import sys
import tempfile
import unittest

# Calls the completion function as bash does for the command line "tsh WORDS...", the
# last word being the one completed, and prints what it offers, one per line.
COMPLETE = """
source "$1"; shift
complete -p tsh
COMP_WORDS=(tsh "$@"); COMP_CWORD=$#
_tsh
printf '%s\\n' "${COMPREPLY[@]}"
"""

OPTIONS = ["-a", "-h", "-i", "-l", "-m", "-p", "-s", "-u"]
LEVELS = ["all", "default", "error", "fatal", "feedback", "info", "serious", "warning"]
FILES_D = ["data", "demo.tsh"]

# {words of the command line, what is offered for the last one}.
CASES = [
    (["-"], OPTIONS),
    (["-m", ""], LEVELS),
    (["-m", "se"], ["serious"]),
    (["-m", "warning", "-"], OPTIONS),
    (["-l", "admin", ""], []),
    (["-l", "admin", "-"], []),
    (["-l", "admin", "secret", "-"], OPTIONS),
    (["-u", "-"], []),
    (["-p", ""], []),
    (["-s", "db"], ["dbbackup", "dbhost"]),
    (["-s", "dbhost", "d"], FILES_D),
    (["d"], FILES_D),
    (["my"], ["my script.tsh"]),
    (["demo.tsh", "-"], ["-notes"]),
    (["demo.tsh", "x", "d"], FILES_D),
    (["-i", "-"], ["-notes"]),
    (["-a", "d"], FILES_D),
    (["-m", "all", "-a", "-"], ["-notes"]),
    (["-h", "-"], []),
    (["-h", "d"], []),
]


class CompletionTest(unittest.TestCase):
    script = None

    def test_offers(self):
        with tempfile.TemporaryDirectory() as work:
            for name in ["demo.tsh", "my script.tsh", "-notes"]:
                open(os.path.join(work, name), "w").close()
            os.mkdir(os.path.join(work, "data"))
            hosts = os.path.join(work, "hosts")
            with open(hosts, "w") as f:
                f.write("127.0.0.1 dbhost dbbackup\n127.0.0.2 other\n")
            environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOSTFILE": hosts}
            for words, expected in CASES:
                with self.subTest(" ".join(words)):
                    run = subprocess.run(
                        ["bash", "--norc", "--noprofile", "-c", COMPLETE, "bash", self.script]
                        + words, cwd=work, env=environment, capture_output=True, text=True)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    registered, *offered = run.stdout.splitlines()
                    self.assertEqual(registered, "complete -F _tsh tsh")
                    self.assertEqual(sorted(o for o in offered if o), expected)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: completion_test.py COMPLETION_SCRIPT")
    CompletionTest.script = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
