#!/usr/bin/env python3
"""Tests of what `cmake --install` puts where: a plain install stays under its prefix and
holds the installation root, the examples, manual pages, completion, licence and copyright
file, and the shell works from it; the package's own component holds the /usr wrappers
(which find the root by themselves), the gzipped pages, the completion, the copyright file,
the changelog of the package's version and the lintian overrides.
Usage: install_test.py BUILD_DIR SOURCE_DIR VERSION PACKAGE_ROOT PROGRAM..."""

import gzip
import os
import subprocess
import sys
import tempfile
import unittest

PREFIX = "/opt/plain"


def install(destdir, prefix, *component):
    """Installs the build under DESTDIR=destdir; returns the files, relative to destdir."""
    subprocess.run(["cmake", "--install", Args.build, "--prefix", prefix, *component],
                   env={**os.environ, "DESTDIR": destdir}, check=True,
                   stdout=subprocess.DEVNULL)
    return {os.path.relpath(os.path.join(top, name), destdir)
            for top, _, names in os.walk(destdir) for name in names}


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def tsh(program, arguments, **environment):
    """Runs an installed program with only PATH and the given variables set."""
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", **environment}
    return subprocess.run([program, *arguments], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)


class Args:
    build = source = version = package_root = None
    programs = []

    @classmethod
    def paged(cls):
        """The programs that have a manual page."""
        return [p for p in cls.programs
                if os.path.exists(os.path.join(cls.source, "docs", p + ".man"))]


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.plain = os.path.join(cls.work.name, "plain")
        cls.plain_files = install(cls.plain, PREFIX)
        cls.root = cls.plain + PREFIX
        cls.package = os.path.join(cls.work.name, "package")
        cls.package_files = install(cls.package, Args.package_root, "--component", "deb")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_plain_install_stays_under_its_prefix(self):
        examples = os.listdir(os.path.join(Args.source, "examples"))
        expected = {"bin/tsh.man", "locale/README", "share/doc/tsh/LICENSE",
                    "share/doc/tsh/copyright", "share/bash-completion/completions/tsh"}
        expected |= {"bin/" + p for p in Args.programs}
        expected |= {"share/man/man1/%s.1" % p for p in Args.paged()}
        expected |= {"examples/" + e for e in examples}
        expected = {PREFIX[1:] + "/" + path for path in expected}
        self.assertEqual(expected - self.plain_files, set(), "missing")
        self.assertEqual({f for f in self.plain_files if not f.startswith(PREFIX[1:] + "/")},
                         set(), "outside the prefix")

    def test_installed_shell_works_from_its_root(self):
        shell = os.path.join(self.root, "bin", "tsh")
        manual = tsh(shell, ["-h"], KELVAPATH=self.root)
        self.assertEqual(manual.returncode, 0, manual.stderr)
        self.assertEqual(manual.stdout, read(os.path.join(Args.source, "docs", "tsh.man")))
        session = tsh(shell, ["-i"], KELVAPATH=self.root)
        self.assertEqual(session.returncode, 0, session.stderr)
        self.assertIn("Release %s " % Args.version, session.stdout)
        self.assertIn("TavL Shell completed", session.stdout)

    def test_package_component(self):
        usr = {"usr/share/bash-completion/completions/tsh", "usr/share/doc/tsh/copyright",
               "usr/share/doc/tsh/changelog.gz", "usr/share/lintian/overrides/tsh"}
        usr |= {"usr/bin/" + p for p in Args.programs}
        usr |= {"usr/share/man/man1/%s.1.gz" % p for p in Args.paged()}
        self.assertEqual(self.package_files, usr)
        copyright = read(os.path.join(Args.source, "packaging", "copyright"))
        self.assertEqual(read(os.path.join(self.package, "usr/share/doc/tsh/copyright")),
                         copyright)
        self.assertEqual(read(os.path.join(self.root, "share/doc/tsh/copyright")), copyright)
        for program in Args.paged():
            page = "share/man/man1/%s.1" % program
            with gzip.open(os.path.join(self.package, "usr", page + ".gz"), "rb") as f:
                self.assertEqual(f.read(), read(os.path.join(self.root, page), "rb"))

    def test_changelog_entry_is_the_package_version(self):
        # The newest entry comes first; its version must be the package's, or the
        # changelog tells of another release than the one installed.
        with gzip.open(os.path.join(self.package, "usr/share/doc/tsh/changelog.gz"), "rt") as f:
            first = f.readline()
        self.assertTrue(first.startswith("tsh (%s) " % Args.version), first)

    def test_wrapper_sets_the_root_only_when_none_is_set(self):
        # The wrapper as packaged, pointed at the plain install instead of the package root.
        text = read(os.path.join(self.package, "usr/bin/tsh"))
        self.assertIn(Args.package_root + "/bin/tsh", text)
        wrapper = os.path.join(self.work.name, "wrapper")
        with open(wrapper, "w") as f:
            f.write(text.replace(Args.package_root, self.root))
        os.chmod(wrapper, 0o755)
        cases = [  # {KELVAPATH given, exit status, start of the standard output}
            (None, 0, "TSH(1)"),
            ("", 0, "TSH(1)"),
            (self.work.name, 1, "\n      TSH Fatal Error"),
        ]
        for given, status, start in cases:
            with self.subTest(KELVAPATH=given):
                env = {} if given is None else {"KELVAPATH": given}
                run = tsh(wrapper, ["-h"], **env)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertTrue(run.stdout.startswith(start), run.stdout[:200])


if __name__ == "__main__":
    if len(sys.argv) < 6:
        sys.exit("usage: install_test.py BUILD_DIR SOURCE_DIR VERSION PACKAGE_ROOT PROGRAM...")
    Args.build, Args.source, Args.version, Args.package_root = sys.argv[1:5]
    Args.programs = sys.argv[5:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
