#!/usr/bin/env bash
# Runs a test program whole, all its tests in one process, then each test
# that skipped itself there again alone, in a process of its own (a test of
# what a fresh process does, such as a library opened only when first
# needed, skips where an earlier test went first). Fails when a run fails,
# and names the test a run stopped in.
#   run-whole.sh PROGRAM [GoogleTest options...]
set -uo pipefail
program="$1"
shift
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

run() {
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    if grep -q '^\[==========\] .* ran\.' "$log"; then
      echo "run-whole: $(basename "$program") ended with status $status after its tests ran"
    else
      local last
      last="$(sed -n 's/^\[ RUN      \] //p' "$log" | tail -n 1)"
      echo "run-whole: $(basename "$program") stopped with status $status in ${last:-its start}"
    fi
  fi
  return "$status"
}

run "$program" "$@"
status=$?
mapfile -t skipped < <(sed -n 's/^\[  SKIPPED \] \([^ ]*\) (.*/\1/p' "$log")
for test in "${skipped[@]}"; do
  echo "run-whole: $test again, alone"
  run "$program" --gtest_filter="$test" "$@" || status=1
done
exit "$status"
