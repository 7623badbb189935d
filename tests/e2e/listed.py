"""The command line shared by the end-to-end scripts that list their own cases:
  SCRIPT --list                               the case names, separated by ';' (for CMake)
  SCRIPT --tsh BUILD/bin/tsh --root BUILD NAME...   runs the named cases (none: all)
Each case prints PASS or FAIL with its problem; the status is 1 when any failed."""
import argparse
from pathlib import Path


def main(doc, names, run):
    """Runs the script whose docstring is `doc`, with cases `names` (in order), each by
    run(name, tsh, root), which returns a problem description or None."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--tsh", help="the tsh binary to test")
    parser.add_argument("--root", help="installation root (KELVAPATH)")
    parser.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("names", nargs="*")
    opts = parser.parse_args()
    if opts.list:
        print(";".join(names))
        return 0
    if not opts.tsh or not opts.root:
        parser.error("--tsh and --root are required")
    tsh, root = str(Path(opts.tsh).resolve()), Path(opts.root).resolve()
    chosen = opts.names or list(names)
    failed = 0
    for name in chosen:
        if name not in names:
            parser.error("no case named %s" % name)
        problem = run(name, tsh, root)
        print("%s %s%s" % ("FAIL" if problem else "PASS", name, ": " + problem if problem else ""))
        failed += bool(problem)
    if len(chosen) > 1:
        print("%d passed, %d failed" % (len(chosen) - failed, failed))
    return 1 if failed else 0
