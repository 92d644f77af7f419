#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan, preset "fuzz") and runs each for SECONDS on its corpus.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      default: 60 seconds, every target
#
# ZELVORA_FUZZ_RUNS=N also ends each target after N executions, whichever comes first (long runs:
# ZELVORA_FUZZ_RUNS=10000000 scripts/fuzz.sh 1800).
#
# ZELVORA_FUZZ_PRESET picks the build: "fuzz" (optimised, for long runs; the default) or "fuzz-quick"
# (unoptimised, builds faster; CI's short runs).
#
# Seeds live in tests/fuzz/corpus/<target>/ (without the "fuzz_" prefix); what a run finds goes to
# build/<preset>/corpus/<target>/ so the repository's seeds stay small. A crash leaves its input in
# build/<preset>/crashes/<target>/: add it to the seeds together with the fix. Prints one line per target with
# the executions run and the crashes found; exits non-zero when any target crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
shift || true

bash scripts/deps.sh
preset=${ZELVORA_FUZZ_PRESET:-fuzz}
build="build/$preset"
cmake --preset "$preset" >/dev/null
cmake --build "$build" --target zelvora_fuzzers -j"$(nproc)"

bin=$build/tests/fuzz
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for exe in "$bin"/fuzz_*; do
    [ -x "$exe" ] && [ -f "$exe" ] && targets+=("$(basename "$exe")")
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

failed=0
summary=()
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  seeds="$root/tests/fuzz/corpus/$name"
  work="$root/$build/corpus/$name"
  crashes="$root/$build/crashes/$name"
  log="$root/$build/logs/$name.log"
  mkdir -p "$work" "$crashes" "$(dirname "$log")" "$seeds"
  echo "== $target: ${seconds}s"
  status=0
  "$bin/$target" -max_total_time="$seconds" ${ZELVORA_FUZZ_RUNS:+-runs="$ZELVORA_FUZZ_RUNS"} -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$work" "$seeds" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$crashes" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  line="$target: ${execs:-?} executions in ${seconds}s, exit $status, $found crash inputs in $crashes"
  summary+=("$line")
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "$target failed; the end of $log:"
    tail -40 "$log"
  fi
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
