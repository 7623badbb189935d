#!/usr/bin/env bash
# Builds tsh twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs every test in both builds: unit tests and end-to-end transcript tests.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$top"
# Warnings are errors here (and so in CI); a plain build only shows them.
"$top/scripts/setup.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSH_WERROR=ON
"$top/scripts/setup.sh" build-san -DCMAKE_BUILD_TYPE=Debug -DTSH_SANITIZE=ON -DTSH_WERROR=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
# The fuzz targets (clang, build-fuzz/) once over their checked-in corpora.
echo "== fuzz targets over their corpora in build-fuzz"
"$top/fuzz/run.sh" --regression || status=1
for dir in build build-san; do
  echo "== tests in $dir"
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" || status=1
done
exit $status
