#!/usr/bin/env bash
# The three workloads docs/performance.md quotes, run against the shell alone, so that a
# change can be measured before it lands:
#   W1  start-up and shutdown with an empty script: median wall time over 31 runs, and the
#       spread (fastest..slowest run);
#   W2  a script of 100,000 statements `echo 'x';`, one a line, output to /dev/null:
#       statements per second (median over 7 runs);
#   W3  a result of 1,000,000 rows x 5 columns (four doubles and a 10-character text, the
#       simulated server's repeat_rows) printed as a fixed-width table to /dev/null, then
#       as each data format (TSH_FORMAT=csv, tsv, json): rows per second (median over 7
#       runs).
# Every case also shows the peak resident memory of the shell (/usr/bin/time -v).
#
# Each case first runs once untimed, under /usr/bin/time -v (the peak memory): the shell
# must end with status 0, nothing on standard error, its closing line once and the
# expected number of lines of output (one "x" per statement, one line per table row);
# otherwise the script stops with status 1 and says what differed. Each timed run is then
# one process, its output to /dev/null, timed with $EPOCHREALTIME just around it; a timed
# run that ends with another status stops the script too.
#
# --vs OTHER_TSH runs a second binary (its installation root the folder above its bin/)
# in turn with the first, run by run (first, other, first, other, ...), so that both see
# the same machine; each round gives the time ratio first/other, and the line shows the
# median of these ratios (below 1: the first binary is faster) with their spread.
# --quick takes seconds: 11 start-ups, 10,000 statements and 100,000 rows, 3 runs of each.
# --runs N, --statements N and --rows N set the runs of every workload and the sizes.
#
# Usage: bench/workloads.sh [--quick] [--vs OTHER_TSH] [--runs N] [--statements N]
#                           [--rows N] [TSH [ROOT]]
#   TSH defaults to build-rel/bin/tsh (scripts/setup.sh build-rel -DCMAKE_BUILD_TYPE=Release
#   -DTSH_TESTS=OFF), ROOT (KELVAPATH: the folder holding locale/) to the folder above its bin/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/bench/big_table_world.sh"
export LC_ALL=C  # the shell's locale, and "." in $EPOCHREALTIME

usage() { sed -n '/^# Usage:/,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
startups=31 runs=7 statements=100000 rows=1000000 runs_given="" other="" positional=()
while (($#)); do
  case $1 in
    --quick) startups=11 runs=3 statements=10000 rows=100000 ;;
    --vs) (($# >= 2)) || usage; other=$2; shift ;;
    --runs) (($# >= 2)) || usage; runs_given=$2; shift ;;
    --statements) (($# >= 2)) || usage; statements=$2; shift ;;
    --rows) (($# >= 2)) || usage; rows=$2; shift ;;
    -h | --help) usage ;;
    -*) echo "workloads: unknown option $1" >&2; usage ;;
    *) positional+=("$1") ;;
  esac
  shift
done
((${#positional[@]} <= 2)) || usage
if [[ -n $runs_given ]]; then startups=$runs_given runs=$runs_given; fi
for count in "$startups" "$runs" "$statements" "$rows"; do
  [[ $count =~ ^[1-9][0-9]*$ ]] || { echo "workloads: $count is not a count" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "workloads: needs /usr/bin/time: apt-get install time" >&2; exit 1; }

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
binaries=() roots=()
add_binary() {  # tsh binary, installation root (empty: the folder above bin/)
  [[ -x $1 && -f $1 ]] || { echo "workloads: no tsh binary at $1" >&2; exit 1; }
  local binary; binary=$(absolute "$1")
  local root=${2:-$(dirname "$(dirname "$binary")")}
  [[ -d $root/locale ]] || { echo "workloads: $root is no installation root (no locale/)" >&2; exit 1; }
  binaries+=("$binary"); roots+=("$(cd "$root" && pwd)")
}
add_binary "${positional[0]:-$top/build-rel/bin/tsh}" "${positional[1]:-}"
[[ -z $other ]] || add_binary "$other" ""

# Variables of the shell and of the simulated server that the caller may have set would
# change what is measured: only those below are set, case by case.
while read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(TSH_|QUBEON_|KELVAPATH$)' || true)

tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

# The inputs.
: >"$tmp/empty.tsh"
awk -v n="$statements" 'BEGIN { for (i = 0; i < n; i++) print "echo '\''x'\'';" }' >"$tmp/echo.tsh"
big_table_world "$rows" >"$tmp/world.json"
printf 'login admin password on localhost;\ndisplay big;\n' >"$tmp/table.tsh"

# What the binary is: the build type and the source tree's commit, from the CMakeCache.txt
# of its installation root when it is a build tree.
identify() {  # binary, root
  local cache=$2/CMakeCache.txt type="build type unknown" source="" commit
  if [[ -f $cache ]]; then
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache"); type=${type:-no build type}
    source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:[A-Z]*=//p' "$cache")
  fi
  if [[ -n $source ]] && commit=$(git -C "$source" rev-parse --short HEAD 2>/dev/null); then
    [[ -z $(git -C "$source" status --porcelain --untracked-files=no 2>/dev/null) ]] ||
      commit+=" + uncommitted changes"
    echo "$1 ($type, source $source at $commit)"
  else
    echo "$1 ($type)"
  fi
}

fail() { echo "workloads: FAILED: $*" >&2; exit 1; }
closing="  TavL Shell completed"

# The untimed run of a case: checks the shell's status, standard error and output, and
# sets peak_kib. The output must hold the closing line once and `want` lines that are
# `line` (exact) or, with `part`, that hold it.
warm_up() {  # label, binary index, match (exact | part), line, want, script
  local label=$1 b=$2 match=$3 line=$4 want=$5 script=$6 status=0 counts
  counts=$(KELVAPATH=${roots[b]} /usr/bin/time -v -o "$tmp/time.txt" "${binaries[b]}" "$script" \
             2>"$tmp/stderr" </dev/null |
           awk -v match_="$match" -v line="$line" -v closing="$closing" '
             (match_ == "exact" ? $0 == line : index($0, line) > 0) { n++ }
             $0 == closing { c++ }
             END { printf "%d %d %d\n", n, c, NR }') || status=$?
  local got closed total
  read -r got closed total <<<"$counts"
  local who="$label (${binaries[b]})"
  ((status == 0)) || fail "$who ended with status $status: $(head -c 300 "$tmp/stderr")"
  [[ ! -s $tmp/stderr ]] || fail "$who wrote to standard error: $(head -c 300 "$tmp/stderr")"
  ((closed == 1)) || fail "$who printed its closing line $closed times"
  ((got == want)) ||
    fail "$who printed $got lines with '$line' (of $total lines), not $want"
  peak_kib=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$tmp/time.txt")
  [[ -n $peak_kib ]] || fail "$who: /usr/bin/time gave no peak memory"
}

# Sorted integers in, "median min max" out.
spread() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)], a[1], a[NR] }'; }

# One case: a warm-up of each binary, then `rounds` rounds of one timed run of each, in
# turn; prints the case's line. kind: ms (a time per run) or a rate of `count` things.
vs_header_done=""
measure() {  # label, rounds, kind (ms | stmt/s | rows/s), count, match, line, want, script
  local label=$1 rounds=$2 kind=$3 count=$4 match=$5 line=$6 want=$7 script=$8
  local b peaks=()
  for b in "${!binaries[@]}"; do
    warm_up "$label" "$b" "$match" "$line" "$want" "$script"
    peaks+=("$peak_kib")
  done
  local -a micros0=() micros1=()
  local i t0 t1 status
  for ((i = 0; i < rounds; i++)); do
    for b in "${!binaries[@]}"; do
      status=0
      t0=$EPOCHREALTIME
      KELVAPATH=${roots[b]} "${binaries[b]}" "$script" >/dev/null 2>&1 </dev/null || status=$?
      t1=$EPOCHREALTIME
      ((status == 0)) || fail "$label (${binaries[b]}) ended with status $status in a timed run"
      if ((b == 0)); then micros0+=($((${t1/./} - ${t0/./})))
      else micros1+=($((${t1/./} - ${t0/./}))); fi
    done
  done
  local figures0 figures1=""
  figures0=$(printf '%s\n' "${micros0[@]}" | spread)
  ((${#binaries[@]} == 1)) || figures1=$(printf '%s\n' "${micros1[@]}" | spread)
  # Times in microseconds to the figure shown: milliseconds, or millions a second (the
  # fastest run gives the top of the spread).
  local ratios=""
  if ((${#binaries[@]} == 2)); then
    ratios=$(for ((i = 0; i < rounds; i++)); do
               awk -v a="${micros0[i]}" -v b="${micros1[i]}" 'BEGIN { printf "%.6f\n", a / b }'
             done | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)], a[1], a[NR] }')
  fi
  awk -v label="$label" -v kind="$kind" -v count="$count" -v rounds="$rounds" \
      -v f0="$figures0" -v f1="$figures1" -v ratios="$ratios" \
      -v p0="${peaks[0]}" -v p1="${peaks[1]:-}" '
    function figure(us) { return kind == "ms" ? us / 1000 : count / us }
    function shown(f,   t) {  # "median unit", "min..max unit"
      split(f, t, " ")
      median = sprintf("%.2f %s", figure(t[1]), kind == "ms" ? "ms" : "M " kind)
      if (kind == "ms") range = sprintf("%.2f..%.2f ms", figure(t[2]), figure(t[3]))
      else range = sprintf("%.2f..%.2f M %s", figure(t[3]), figure(t[2]), kind)
    }
    function mib(kib) { return sprintf("%.1f MiB", kib / 1024) }
    BEGIN {
      shown(f0)
      if (f1 == "") {
        printf "%-40s %-14s %-24s %9s %5d\n", label, median, range, mib(p0), rounds
        exit
      }
      m0 = median; shown(f1); m1 = median
      split(ratios, r, " ")
      printf "%-40s %-14s %-14s %5.3f %-13s %9s %9s %5d\n", label, m0, m1, r[1],
             sprintf("(%.2f..%.2f)", r[2], r[3]), mib(p0), mib(p1), rounds
    }'
}

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "# bench/workloads.sh, $(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) processors (${cpu:-model unknown}), load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
if ((${#binaries[@]} == 1)); then
  echo "# tsh: $(identify "${binaries[0]}" "${roots[0]}")"
  printf '%-40s %-14s %-24s %9s %5s\n' "workload" "median" "spread (min..max)" "peak" "runs"
else
  echo "# A: $(identify "${binaries[0]}" "${roots[0]}")"
  echo "# B: $(identify "${binaries[1]}" "${roots[1]}")"
  echo "# runs in turn A B A B ...; A/B: the median of the rounds' time ratios (below 1: A is faster), (min..max)"
  printf '%-40s %-14s %-14s %-19s %9s %9s %5s\n' "workload" "A median" "B median" "A/B time" \
    "A peak" "B peak" "runs"
fi

thousands() {  # 1000000 -> 1,000,000
  echo "$1" | sed ':a; s/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/; ta'; }

measure "W1 start-up and shutdown, empty script" "$startups" ms 1 exact "$closing" 1 "$tmp/empty.tsh"
measure "W2 $(thousands "$statements") x echo 'x';" "$runs" stmt/s "$statements" exact x \
  "$statements" "$tmp/echo.tsh"
export QUBEON_SERVERS=$tmp/world.json
measure "W3 $(thousands "$rows") rows x 5, table" "$runs" rows/s "$rows" part abcdefghij \
  "$rows" "$tmp/table.tsh"
for format in csv tsv json; do
  TSH_FORMAT=$format measure "W3 $(thousands "$rows") rows x 5, TSH_FORMAT=$format" "$runs" \
    rows/s "$rows" part abcdefghij "$rows" "$tmp/table.tsh"
done
