#!/bin/sh
# Runs the end-to-end transcript cases with tsh under valgrind's memcheck (leak check
# included) and lists every report. Use the plain build, not the sanitizer build:
#   tests/e2e/valgrind.sh [BUILD_DIR] [CASE...]        (default build/, every case)
# A case whose tsh valgrind finds at fault fails with status 99. Known difference:
# under valgrind a program the shell escape cannot start is not reported (valgrind runs
# posix_spawn's child as a separate process, so the exec failure never comes back), so
# shell_unstartable fails there alone.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
[ $# -gt 0 ] && shift
work=$(mktemp -d /tmp/tsh-valgrind.XXXXXX)
cat > "$work/tsh" <<EOF
#!/bin/sh
exec valgrind -q --error-exitcode=99 --leak-check=full --log-file=$work/%p.log $build/bin/tsh "\$@"
EOF
chmod +x "$work/tsh"
status=0
"$here/run_case.py" --tsh "$work/tsh" --root "$build" "$@" || status=$?
# pidfd_open is unknown to older valgrind releases: the shell falls back to waitpid.
for log in "$work"/*.log; do
  if grep -v -e '^--[0-9]*-- ' "$log" | grep -q .; then
    echo "== $log"
    cat "$log"
    status=1
  fi
done
echo "valgrind logs in $work"
exit $status
