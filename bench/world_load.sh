#!/usr/bin/env bash
# How the simulated server's load time and memory grow with the world: worlds of N and
# 2N users (names and passwords of about ten characters), and a world of about the same
# size whose bulk is result rows, each loaded once; then N and 2N `create user`
# statements on one server. Linear work shows as a time ratio near 2 between the sizes.
# Prints the file size, load time and peak resident memory (VmHWM) of each.
# Usage: bench/world_load.sh [BUILD_DIR] [N]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}; n=${2:-1000000}
bench=$build/bench/world_load_bench
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1e6 }'; }

users_world() {  # $1 users
  python3 - "$1" <<'PY'
import sys
n = int(sys.argv[1])
out = sys.stdout
out.write('{"servers": [{"hosts": ["localhost"], "release": "6.5.5", "users": [\n')
out.write(",\n".join('  {"name": "user%07d", "password": "pw%07d"}' % (i, i) for i in range(n)))
out.write('\n]}]}\n')
PY
}
rows_world() {  # $1 rows of four numbers and a text
  python3 - "$1" <<'PY'
import sys
n = int(sys.argv[1])
out = sys.stdout
out.write('{"servers": [{"hosts": ["localhost"], "release": "6.5.5", "statements": [{\n'
          '  "match": "display big", "columns": [{"name": "a", "type": "double"}, '
          '{"name": "b", "type": "double"}, {"name": "c", "type": "double"}, '
          '{"name": "d", "type": "double"}, {"name": "t", "type": "text"}],\n  "rows": [\n')
out.write(",\n".join('    [%d, %d.5, %d, true, "text%06d"]' % (i, i, -i, i % 1000000)
                     for i in range(n)))
out.write('\n]}]}]}\n')
PY
}

for size in "$n" $((2 * n)); do
  users_world "$size" >"$tmp/users.json"
  printf '%9d users, %6.1f MB: ' "$size" "$(mb "$tmp/users.json")"
  "$bench" "$tmp/users.json"
done
rows_world "$n" >"$tmp/rows.json"
printf '%9d rows,  %6.1f MB: ' "$n" "$(mb "$tmp/rows.json")"
"$bench" "$tmp/rows.json"
for size in "$n" $((2 * n)); do
  "$bench" --create "$size"
done
