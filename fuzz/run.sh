#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) in build-fuzz/ and runs them.
#   fuzz/run.sh SECONDS        each target SECONDS long, two at a time, each on a working
#                              copy of its corpus (build-fuzz/fuzz-work/NAME/corpus, kept
#                              from one campaign to the next; the checked-in corpus is
#                              never written); per target: runs, new coverage, findings
#   fuzz/run.sh --regression   each target once over its checked-in corpus (./test.sh)
# statement_fuzz runs twice: in UTF-8 and in ISO-8859-1; dictionaries are in fuzz/dict/.
# Fails when any run leaves a crash, leak, timeout or out-of-memory artefact, and names it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TSH_FUZZ_BUILD:-$top/build-fuzz}
corpora=$top/fuzz/corpus
work=${TSH_FUZZ_WORK:-$build/fuzz-work}  # working corpora, logs and artefacts
options=(-timeout=10 -rss_limit_mb=2048)

usage() { echo "usage: fuzz/run.sh SECONDS | fuzz/run.sh --regression" >&2; exit 2; }
(($# == 1)) || usage
mode=$1
if [[ $mode != --regression && ! $mode =~ ^[1-9][0-9]*$ ]]; then usage; fi

# The runs: name, target, locale (TSH_FUZZ_LOCALE), corpus, dictionary (fuzz/dict/, or -).
runs=(
  "reader_fuzz reader_fuzz C.UTF-8 reader_fuzz statement"
  "statement_fuzz statement_fuzz C.UTF-8 statement_fuzz statement"
  "statement_fuzz_latin1 statement_fuzz en_US.ISO-8859-1 statement_fuzz statement"
  "substitute_fuzz substitute_fuzz C.UTF-8 substitute_fuzz statement"
  "world_fuzz world_fuzz C.UTF-8 world_fuzz world"
  "printers_fuzz printers_fuzz C.UTF-8 printers_fuzz -"
  "loop_fuzz loop_fuzz C.UTF-8 loop_fuzz loop"
)

if [[ ! -f $build/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DTSH_FUZZ=ON -DTSH_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target fuzz_targets -- -j"$(nproc)" | grep -vE '^(\[|-- )' || true
[[ -f $build/bin/loop_fuzz ]] || { echo "fuzz: the targets did not build" >&2; exit 1; }

# Leaks are findings; UBSan stops at its first report so that libFuzzer sees it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Regression: every checked-in input once, as arguments (no new inputs are written).
regression() {
  local status=0 name target locale corpus log
  for run in "${runs[@]}"; do
    read -r name target locale corpus _ <<<"$run"
    log=$work/$name.regression.log
    mkdir -p "$work"
    local inputs=("$corpora/$corpus"/*)
    if TSH_FUZZ_LOCALE=$locale "$build/bin/$target" "${options[@]}" \
        -artifact_prefix="$work/$name-" "${inputs[@]}" >"$log" 2>&1; then
      echo "fuzz regression: $name: ${#inputs[@]} inputs, no finding"
    else
      echo "fuzz regression: $name FAILED (log $log):" >&2
      grep -E "ERROR|runtime error|Running:|artifact" "$log" | tail -20 >&2
      status=1
    fi
  done
  return $status
}

# One campaign run of SECONDS on the working corpus; artefacts go to its own directory.
campaign_run() {
  local name=$1 target=$2 locale=$3 corpus=$4 dict=$5 seconds=$6
  local dir=$work/$name extra=()
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -n "$corpora/$corpus"/* "$dir/corpus/"
  [[ $dict == - ]] || extra=(-dict="$top/fuzz/dict/$dict.dict")
  TSH_FUZZ_LOCALE=$locale "$build/bin/$target" "${options[@]}" "${extra[@]}" \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" >"$dir/log" 2>&1 || true
}

# Runs, coverage gained and artefacts of one campaign run.
report() {
  local name=$1 dir=$work/$1
  local runs_done start_cov end_cov
  runs_done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  start_cov=$(grep -m1 -oE 'INITED cov: [0-9]+' "$dir/log" | grep -oE '[0-9]+$' || echo 0)
  end_cov=$(grep -oE '(cov|DONE   cov): [0-9]+' "$dir/log" | tail -1 | grep -oE '[0-9]+$' || echo 0)
  local findings=("$dir"/artifacts/*)
  [[ -e ${findings[0]} ]] || findings=()
  printf 'fuzz: %-22s runs %-10s coverage %s -> %s (+%s)  findings %d\n' "$name" \
    "${runs_done:-?}" "$start_cov" "$end_cov" "$((end_cov - start_cov))" "${#findings[@]}"
  local finding
  for finding in "${findings[@]}"; do echo "fuzz:   FINDING $finding" >&2; done
  ((${#findings[@]} == 0))
}

if [[ $mode == --regression ]]; then
  regression
  exit
fi

# Two runs at a time on this two-core machine.
for run in "${runs[@]}"; do
  read -r name target locale corpus dict <<<"$run"
  # Artefacts of an earlier campaign were reported then; they are kept aside.
  if [[ -d $work/$name/artifacts ]]; then
    mkdir -p "$work/$name/earlier-artifacts"
    find "$work/$name/artifacts" -type f -exec mv -t "$work/$name/earlier-artifacts" {} +
  fi
  while (($(jobs -rp | wc -l) >= 2)); do wait -n || true; done
  campaign_run "$name" "$target" "$locale" "$corpus" "$dict" "$mode" &
done
wait
status=0
for run in "${runs[@]}"; do
  read -r name _ <<<"$run"
  report "$name" || status=1
done
exit $status
