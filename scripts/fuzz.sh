#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under AddressSanitizer and
# UBSan (in build/fuzz, optimised, or in the tree FUZZ_BUILD names: ./test
# uses its sanitizer tree) and runs each for SECONDS (default 20), starting
# from the committed seeds in fuzz/corpus/<target> and the corpus earlier runs
# left in <tree>/corpus/<target>. Prints executions and coverage per target;
# exits 1 when a target crashed (its input is kept in <tree>/crashes).
# Targets run side by side, one per core.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_EACH="${1:-20}"
shift || true
BUILD="${FUZZ_BUILD:-$ROOT/build/fuzz}"

if [ ! -f "$BUILD/build.ninja" ]; then
  CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_FUZZ=ON >/dev/null
fi
cmake --build "$BUILD"

if [ $# -gt 0 ]; then
  TARGETS=("$@")
else
  TARGETS=()
  for seeds in "$ROOT"/fuzz/corpus/*/; do TARGETS+=("$(basename "$seeds")"); done
fi

mkdir -p "$BUILD/crashes"
# One target per core at a time: each libFuzzer run uses one.
JOBS="$(nproc 2>/dev/null || echo 1)"

# run_target TARGET: fuzzes TARGET; its outcome goes to $BUILD/TARGET.result.
run_target() {
  local target="$1" corpus="$BUILD/corpus/$1" log="$BUILD/$1.log"
  mkdir -p "$corpus"
  # The run's own folder keeps stray files (settings written by a target) out of the tree.
  if (cd "$BUILD" && "$BUILD/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$BUILD/crashes/$target-" "$corpus" "$ROOT/fuzz/corpus/$target" >"$log" 2>&1); then
    echo ok >"$BUILD/$target.result"
  else
    echo CRASHED >"$BUILD/$target.result"
  fi
}

for target in "${TARGETS[@]}"; do
  rm -f "$BUILD/$target.result"
  run_target "$target" &
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
done
wait

status=0
passed=0
failed=0
for target in "${TARGETS[@]}"; do
  log="$BUILD/$target.log"
  result="$(cat "$BUILD/$target.result" 2>/dev/null || echo CRASHED)"
  if [ "$result" = ok ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    status=1
    tail -n 40 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  features=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  printf 'fuzz %-16s %s: %s executions in %ss, coverage %s edges, %s features\n' \
    "$target" "$result" "${runs:-0}" "$SECONDS_EACH" "${cov:-?}" "${features:-?}"
done
echo "fuzz: $passed passed, $failed failed"
exit $status
