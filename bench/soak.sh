#!/usr/bin/env bash
# Soak run: one tsh process takes 10,000,000 rows of one table, 1,000,000 statements and
# 10,000 login and logout pairs, in ten equal rounds, with the spool file on. Each round
# logs in, prints a table of 1,000,000 rows x 5 columns (the simulated server's
# repeat_rows) and logs out, then runs 100,000 `echo 'x';` and 999 more login and logout
# pairs.
#
# The shell is watched from outside, never changed: its statements come through a FIFO
# one round at a time, each round ending in a mark (`shell echo N >FIFO;`). Once the mark
# has come and the shell sleeps with no child left, it has done the round and waits for
# the next: /proc is read then (and kept only if the shell slept throughout): the peak
# resident memory (VmHWM), the resident memory (VmRSS, and Rss counted page by page), the
# processor time and the open descriptors. The same at the start (before anything) and
# at the end (spool file off).
#
# Checks (exit status 1 when one fails):
#   - VmHWM after the last round within 10% of VmHWM after the first;
#   - as many open descriptors at the end as at the start, and as many after every
#     round as after the first;
#   - the time of the whole run (less the pauses at the marks), and its processor time,
#     at most 15 times those of a run a tenth its size (median of three such runs):
#     linear work shows as a ratio of about 10;
#   - the shell ended with status 0 and nothing on standard error, and the spool file
#     holds as many table rows, echoes and opened sessions as were sent.
# The spool file goes to a temporary directory (TMPDIR): about 1 GB at full size.
#
# SCALE multiplies every count (0.1 is a tenth of the full run; every count of the tenth
# run, which is a tenth again, must come out whole: SCALE a multiple of 0.01).
# Usage: bench/soak.sh [BUILD_DIR] [SCALE]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}; scale=${2:-1}
runs=3  # runs of the tenth-size run whose median is compared with the full run
source "$top/bench/timing.sh"
source "$top/bench/big_table_world.sh"
rounds=10
hwm_limit=1.10   # VmHWM after the last round / after the first, at most
ratio_limit=15   # time of the full run / time of the tenth, at most

tsh_pid=""
finish() {  # a run cut short leaves no shell behind
  [[ -n $tsh_pid ]] && kill "$tsh_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap finish EXIT
trap '' PIPE  # a shell that ended early fails the write to its input, not this script

# Counts per round: table rows, echo statements, login and logout pairs.
count() {  # full count per round, divisor: prints the scaled count, or fails if not whole
  awk -v full="$1" -v scale="$scale" -v div="$2" 'BEGIN {
    n = full * scale / div; whole = int(n + 0.5)
    if (whole < 1 || n - whole > 1e-6 || whole - n > 1e-6) exit 1
    printf "%d\n", whole }'
}
sizes() {  # divisor: "rows statements pairs" per round
  local r s p
  r=$(count 1000000 "$1") && s=$(count 100000 "$1") && p=$(count 1000 "$1") || {
    echo "soak: scale $scale does not give whole counts at a tenth of the size" >&2
    return 1
  }
  echo "$r $s $p"
}
full_sizes=$(sizes 1) && tenth_sizes=$(sizes 10) || exit 2
read -r rows stmts pairs <<<"$full_sizes"
read -r rows10 stmts10 pairs10 <<<"$tenth_sizes"

mkfifo "$tmp/mark" "$tmp/input"
exec {mark_fd}<>"$tmp/mark"  # held open: the mark's writer never blocks on open


chunks() {  # directory, statements per round, pairs per round: what is fed, round by round
  local dir=$1 stmts=$2 pairs=$3
  mkdir -p "$dir"
  {
    echo "login admin password on localhost;"
    echo "display big;"
    echo "logout;"
    awk -v n="$stmts" 'BEGIN { for (i = 0; i < n; i++) print "echo '\''x'\'';" }'
    awk -v n="$((pairs - 1))" 'BEGIN {
      for (i = 0; i < n; i++) print "login admin password on localhost;\nlogout;" }'
  } >"$dir/round.tsh"
  echo "spool on to $tmp/spool.log;" >"$dir/first.tsh"
  echo "spool off;" >"$dir/last.tsh"
}

# One soak run: feeds the shell its statements through a FIFO, one chunk at a time, each
# ending in a mark (`shell echo LABEL >FIFO;`): the start (nothing done yet), each round
# (the spool file turned on before the first) and the end (spool file off). At each mark
# it waits until the shell is between chunks and reads /proc (sample).
# Sets hwm[label], rss[label], fds[label], fd_list[label], cpu[label] and queue[label]
# (nanoseconds on a processor and waiting for one, so far), took[label] (seconds from the
# chunk's first statement fed to its mark), seconds (the whole run less the time it was
# held at the marks), spool_bytes and status (the shell's exit status).
declare -A hwm rss walked fds fd_list took cpu queue
status_of() {  # pid: sets state, switches (voluntary and not) and children of the process
  local key value rest
  state=""; switches=""
  while read -r key value rest; do
    case $key in
      State:) state=$value ;;
      voluntary_ctxt_switches:|nonvoluntary_ctxt_switches:) switches+="$value " ;;
    esac
  done <"/proc/$1/status" || return 1
  children=$(<"/proc/$1/task/$1/children") || return 1
}
# After its mark, the shell is between chunks once it sleeps with no child left (the
# mark's command has ended and been reaped; nothing is left to read, so it waits for
# input). The readings are taken while it sleeps, and kept only if it slept throughout:
# its context switch counts are the same after them as before.
sample() {  # pid, label
  local pid=$1 label=$2 state switches children before key value rest
  while true; do
    status_of "$pid" || return 1
    if [[ $state != S || -n $children ]]; then sleep 0.002; continue; fi
    before=$switches
    while read -r key value rest; do
      case $key in
        VmHWM:) hwm[$label]=$value ;;
        VmRSS:) rss[$label]=$value ;;
      esac
    done <"/proc/$pid/status"
    while read -r key value rest; do  # counted page by page, where VmRSS is kept as it goes
      [[ $key == Rss: ]] && walked[$label]=$value
    done <"/proc/$pid/smaps_rollup"
    local ns queued
    # nanoseconds so far on a processor, and waiting for one (runnable, not running)
    read -r ns queued rest <"/proc/$pid/schedstat"
    cpu[$label]=$ns; queue[$label]=$queued
    local open=("/proc/$pid/fd/"*)
    fds[$label]=${#open[@]}
    fd_list[$label]=$(cd "/proc/$pid/fd" && ls -l --time-style=+ |
                      awk 'NR > 1 { print $(NF - 2), $NF }' | sort -n | paste -s -d ' ')
    status_of "$pid" || return 1
    [[ $state == S && -z $children && $switches == "$before" ]] && return 0
  done
}
alive() {  # pid: running, not ended and waiting to be waited for
  local state switches children
  status_of "$1" 2>/dev/null && [[ -n $state && $state != Z ]]
}
soak() {  # world file, directory of the chunks
  local dir=$2
  hwm=(); rss=(); walked=(); fds=(); fd_list=(); took=(); cpu=(); queue=()
  rm -f "$tmp/spool.log"
  local t0=$EPOCHREALTIME
  QUBEON_SERVERS=$1 "$build/bin/tsh" <"$tmp/input" >/dev/null 2>"$tmp/stderr" {mark_fd}>&- &
  tsh_pid=$!
  exec {in_fd}>"$tmp/input"  # the shell's input (closed at the end: its end of input)
  local times=() label resumed
  for label in start $(seq 1 "$rounds") end; do
    resumed=$EPOCHREALTIME
    case $label in
      start) ;;
      1) cat "$dir/first.tsh" "$dir/round.tsh" >&"$in_fd" || break ;;
      end) cat "$dir/last.tsh" >&"$in_fd" || break ;;
      *) cat "$dir/round.tsh" >&"$in_fd" || break ;;
    esac
    echo "shell echo $label >$tmp/mark;" >&"$in_fd" || break
    local got=""
    while ! read -r -t 0.5 got <&"$mark_fd"; do alive "$tsh_pid" || break; done
    [[ $got == "$label" ]] || break  # the shell ended early
    local arrived=$EPOCHREALTIME
    sample "$tsh_pid" "$label" || break
    times+=("$label $resumed $arrived $EPOCHREALTIME")
  done
  exec {in_fd}>&-
  status=0; wait "$tsh_pid" || status=$?
  local t1=$EPOCHREALTIME line
  tsh_pid=""
  spool_bytes=$(stat -c %s "$tmp/spool.log" 2>/dev/null || echo 0)
  while read -r label line; do took[$label]=$line; done < <(
    printf '%s\n' "${times[@]}" | awk '{ printf "%s %.6f\n", $1, $3 - $2 }')
  seconds=$(printf '%s\n' "${times[@]}" |
            awk -v t0="$t0" -v t1="$t1" '{ held += $4 - $3 } END { printf "%.6f\n", t1 - t0 - held }')
}

failed=0 run_failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The run must have done its work: the shell ended well and the spool file holds it all.
check_run() {  # name, rows, statements, pairs (per round)
  local name=$1 before=$failed
  failed=0
  check_work "$@"
  ((failed)) && run_failed=1
  ((failed |= before)) || true
}
check_work() {
  local name=$1
  [[ $status -eq 0 ]] || fail "$name: the shell ended with status $status"
  [[ ! -s $tmp/stderr ]] || fail "$name: standard error: $(head -c 300 "$tmp/stderr")"
  [[ -n ${hwm[end]:-} ]] || { fail "$name: the shell ended before the last mark"; return; }
  local got want
  got=$(LC_ALL=C awk '/ abcdefghij / { r++ } /^x$/ { x++ } /^ OK\/INFO - 1051010 - Session / { s++ }
                      END { printf "%d %d %d\n", r, x, s }' "$tmp/spool.log")
  want="$(($2 * rounds)) $(($3 * rounds)) $(($4 * rounds))"
  [[ $got == "$want" ]] ||
    fail "$name: spool file holds $got table rows, echoes, sessions; sent $want"
}

mib() { echo "scale=1; $1 / 1024" | bc -l; }

big_table_world "$rows" >"$tmp/world.json"
big_table_world "$rows10" >"$tmp/world10.json"
chunks "$tmp/full" "$stmts" "$pairs"
chunks "$tmp/tenth" "$stmts10" "$pairs10"

echo "# soak: $rounds rounds of (a table of $rows rows, $stmts echo statements," \
  "$pairs login/logout pairs), spool file on; tenth run: $rows10, $stmts10, $pairs10"
load() { echo "$(nproc) processors, load average $(cut -d ' ' -f 1-3 /proc/loadavg)"; }
echo "# $(load)"

seconds_of() { echo "scale=6; $1 / 1000000000" | bc -l; }  # nanoseconds
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

tenth=() tenth_cpu=()
run_tenth() {
  soak "$tmp/world10.json" "$tmp/tenth"
  check_run "tenth run" "$rows10" "$stmts10" "$pairs10"
  tenth+=("$seconds"); tenth_cpu+=("$(seconds_of "${cpu[end]:-0}")")
  printf '# tenth run %d: %.2f s (cpu %.2f s), VmHWM %s KiB after round 1, %s after round %d' \
    "${#tenth[@]}" "$seconds" "${tenth_cpu[-1]}" "${hwm[1]:-?}" "${hwm[$rounds]:-?}" "$rounds"
  printf ' (VmRSS %s, %s; Rss %s, %s)\n' "${rss[1]:-?}" "${rss[$rounds]:-?}" "${walked[1]:-?}" \
    "${walked[$rounds]:-?}"
}

# The tenth run before the full run and twice after it, so that a machine busier for a
# while weighs on both sides.
run_tenth
soak "$tmp/world.json" "$tmp/full"
check_run "full run" "$rows" "$stmts" "$pairs"
full=$seconds full_cpu=$(seconds_of "${cpu[end]:-0}")
echo "full run: spool file of $spool_bytes bytes"
# wall: the round from its first statement fed to its mark; cpu: on a processor; queued:
# runnable but waiting for a processor (a busy machine); the rest of wall is waiting on
# input, output and the mark's command.
printf '%-6s %7s %7s %7s %10s %10s %10s %4s\n' round "wall s" "cpu s" "queued" "VmHWM KiB" \
  "VmRSS KiB" "Rss KiB" fds
last_cpu=0 last_queue=0
for label in start $(seq 1 "$rounds") end; do
  [[ -n ${hwm[$label]:-} ]] || continue
  printf '%-6s %7.2f %7.2f %7.2f %10s %10s %10s %4s\n' "$label" "${took[$label]}" \
    "$(seconds_of $((cpu[$label] - last_cpu)))" "$(seconds_of $((queue[$label] - last_queue)))" \
    "${hwm[$label]}" "${rss[$label]}" "${walked[$label]}" "${fds[$label]}"
  last_cpu=${cpu[$label]} last_queue=${queue[$label]}
done
if [[ -n ${hwm[end]:-} ]]; then
  growth=$(echo "${hwm[$rounds]} / ${hwm[1]}" | bc -l)
  printf 'VmHWM after round 1: %s KiB (%s MiB), after round %d: %s KiB (%s MiB), x %.3f (limit %s)\n' \
    "${hwm[1]}" "$(mib "${hwm[1]}")" "$rounds" "${hwm[$rounds]}" "$(mib "${hwm[$rounds]}")" \
    "$growth" "$hwm_limit"
  (($(echo "$growth <= $hwm_limit" | bc -l))) || fail "VmHWM grew by more than the limit"

  printf 'open descriptors at the start: %s, at the end: %s; after each round: %s\n' \
    "${fds[start]}" "${fds[end]}" \
    "$(for ((k = 1; k <= rounds; k++)); do printf '%s ' "${fds[$k]}"; done)"
  [[ ${fds[start]} == "${fds[end]}" ]] ||
    fail "descriptors at the start: ${fd_list[start]}; at the end: ${fd_list[end]}"
  for ((k = 2; k <= rounds; k++)); do
    [[ ${fds[$k]} == "${fds[1]}" ]] ||
      fail "descriptors after round $k: ${fd_list[$k]}; after round 1: ${fd_list[1]}"
  done
fi
run_tenth
run_tenth

echo "# $(load)"
if ((run_failed)); then echo "soak: FAILED (a run did not do its work: no time ratio)"; exit 1; fi
tenth_median=$(median "${tenth[@]}") tenth_cpu_median=$(median "${tenth_cpu[@]}")
ratio=$(echo "$full / $tenth_median" | bc -l)
cpu_ratio=$(echo "$full_cpu / $tenth_cpu_median" | bc -l)
printf 'time: full run %.2f s, tenth run %.2f s (median of %s), ratio %.2f (linear: 10, limit %s)\n' \
  "$full" "$tenth_median" "${#tenth[@]}" "$ratio" "$ratio_limit"
printf 'cpu time: full run %.2f s, tenth run %.2f s (median of %s), ratio %.2f\n' \
  "$full_cpu" "$tenth_cpu_median" "${#tenth_cpu[@]}" "$cpu_ratio"
(($(echo "$ratio <= $ratio_limit" | bc -l))) || fail "the time grew faster than the size"
(($(echo "$cpu_ratio <= $ratio_limit" | bc -l))) || fail "the cpu time grew faster than the size"

if ((failed)); then echo "soak: FAILED"; exit 1; fi
echo "soak: passed"
