# Shared by the benchmark scripts (sourced): checks the tools and the build, sets up the
# environment and a temp directory, and measures commands.
# Expects: $build (the build directory) and $runs (how many runs make a median).
for tool in bc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool: apt-get install bc time" >&2; exit 1; }
done
[[ -x $build/bin/tsh ]] || { echo "no $build/bin/tsh: run ./test.sh or ./run.sh first" >&2; exit 1; }
export KELVAPATH=$build LC_ALL=C.UTF-8
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

# Median wall time in seconds of a command run `runs` times.
median_seconds() {
  local samples=()
  for ((i = 0; i < runs; i++)); do
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 </dev/null || true
    local t1=$EPOCHREALTIME
    samples+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${samples[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

# Peak resident memory in KiB of one run of a command.
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null </dev/null | tail -n 1; }
