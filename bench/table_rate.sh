#!/usr/bin/env bash
# Table printing throughput of tsh beside sqlite3 on this machine: a result of ROWS rows
# and 5 columns (double, double, double, text of 10 characters, double) printed as a
# fixed-width table of 20-character columns to /dev/null. tsh fetches it from the
# simulated server (repeat_rows in a world file); sqlite3 prints the same table in
# column mode. Prints the median rows per second over R runs and the peak resident
# memory of one run, for tsh with and without the spool file on, at ROWS and ROWS/10
# (memory must stay flat in the row count).
# Usage: bench/table_rate.sh [BUILD_DIR] [ROWS] [R]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}; rows=${2:-1000000}; runs=${3:-5}
source "$top/bench/timing.sh"
source "$top/bench/big_table_world.sh"

small=$((rows / 10))
big_table_world "$rows" >"$tmp/big.json"
big_table_world "$small" >"$tmp/small.json"
printf 'login admin password on localhost;\ndisplay big;\n' >"$tmp/table.tsh"
printf 'login admin password on localhost;\nspool on to %s/spool.log;\ndisplay big;\n' "$tmp" \
  >"$tmp/table_spool.tsh"
if command -v sqlite3 >/dev/null; then
  sqlite3 "$tmp/big.db" <<SQL
create table big(id int, k int, d double, t text, e double);
with recursive n(i) as (select 1 union all select i + 1 from n where i < $rows)
insert into big select 123456, 34567, 17636.142857142859, 'abcdefghij', 499.5 from n;
SQL
  printf '.headers on\n.mode column\n.width 20 20 20 20 20\nselect * from big;\n' >"$tmp/column.sql"
fi

reference=""  # seconds per row of the first row printed
row() {  # name, row count, command...
  local name=$1 count=$2; shift 2
  local seconds; seconds=$(median_seconds "$@")
  local kib; kib=$(peak_kib "$@")
  local per_row; per_row=$(echo "$seconds / $count" | bc -l)
  local ratio="-"
  [[ -n $reference ]] && ratio=$(printf '%.2f' "$(echo "$per_row / $reference" | bc -l)")
  printf '%-34s %10.0f rows/s %8s KiB peak   x ref %s\n' "$name" \
    "$(echo "$count / $seconds" | bc -l)" "$kib" "$ratio"
  [[ -n $reference ]] || reference=$per_row
}

echo "# $rows rows x 5 columns to /dev/null, median of $runs runs (x ref: time a row / sqlite3's)"
if [[ -f $tmp/column.sql ]]; then
  row "sqlite3 column mode" "$rows" sqlite3 -init "$tmp/column.sql" "$tmp/big.db" .quit
else
  echo "# sqlite3 not installed (apt-get install sqlite3): no reference"
fi
QUBEON_SERVERS=$tmp/big.json row "tsh display big" "$rows" "$build/bin/tsh" "$tmp/table.tsh"
QUBEON_SERVERS=$tmp/big.json row "tsh display big, spool on" "$rows" "$build/bin/tsh" \
  "$tmp/table_spool.tsh"
QUBEON_SERVERS=$tmp/small.json row "tsh display big ($small rows)" "$small" "$build/bin/tsh" \
  "$tmp/table.tsh"
# The same table as data (TSH_FORMAT): speed beside the fixed-width table, memory flat.
for format in csv tsv json; do
  TSH_FORMAT=$format QUBEON_SERVERS=$tmp/big.json row "tsh display big, TSH_FORMAT=$format" \
    "$rows" "$build/bin/tsh" "$tmp/table.tsh"
done
TSH_FORMAT=json QUBEON_SERVERS=$tmp/small.json row "tsh TSH_FORMAT=json ($small rows)" "$small" \
  "$build/bin/tsh" "$tmp/table.tsh"
