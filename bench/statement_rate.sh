#!/usr/bin/env bash
# Statement throughput of tsh beside sqlite3 on this machine: a script of N echo
# statements (tsh) and N .print commands (sqlite3), output to /dev/null. Prints the
# median statements per second over R runs and the peak resident memory of one run.
# A second tsh row raises the statement-size limit to 100 MB first: its figures should
# match the first row (the cost of a statement does not depend on the limit).
# Usage: bench/statement_rate.sh [BUILD_DIR] [N] [R]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}; n=${2:-100000}; runs=${3:-5}
source "$top/bench/timing.sh"

awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "echo statement number %d;\n", i }' >"$tmp/echo.tsh"
{ echo "set tavl_statement size 100000000;"; cat "$tmp/echo.tsh"; } >"$tmp/echo_big.tsh"
awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf ".print statement number %d\n", i }' >"$tmp/print.sql"

row() {
  local name=$1; shift
  local seconds; seconds=$(median_seconds "$@")
  local kib; kib=$(peak_kib "$@")
  printf '%-34s %12.0f stmts/s %8s KiB peak\n' "$name" "$(echo "$n / $seconds" | bc -l)" "$kib"
}

echo "# $n statements, median of $runs runs"
row "tsh echo" "$build/bin/tsh" "$tmp/echo.tsh"
row "tsh echo, statement size 100 MB" "$build/bin/tsh" "$tmp/echo_big.tsh"
if command -v sqlite3 >/dev/null; then
  row "sqlite3 .print" sqlite3 -init "$tmp/print.sql" :memory: .quit
else
  echo "# sqlite3 not installed: apt-get install sqlite3"
fi
