#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the test stages one after another, every stage even after one fails, and ends with a
# summary: the failing tests with the tail of their output, one line per stage, and last the
# overall line "total: N passed, M failed". Exits non-zero on any failure. Build output goes
# to build/<stage>.log and is shown only when a build fails.
#   test.sh STAGE...
# Stages: a configure preset with tests (ci, dev, asan, clang, i686, aarch64), fuzz, or one of the
# platform checks against the native build (wayland: Quarnel on a Wayland compositor; a11y:
# its accessible tree).
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
fuzz_seconds=${FUZZ_SECONDS:-5}
mkdir -p build
summary=() failures=() total_passed=0 total_failed=0

# A stage's result: passed and failed counts, and a line for the summary.
record() {
  local stage=$1 passed=$2 failed=$3 line=$4
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  summary+=("$stage: $line")
}

ctest_stage() {
  local preset=$1 log="build/$1.log" out="build/$1.ctest.log"
  echo "== $preset: building"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"$log" 2>&1; then
    failures+=("$preset: the build failed; the end of $log:" "$(grep -v '^gmake\[' "$log" | tail -25)")
    record "$preset" 0 1 "build failed"
    return
  fi
  echo "== $preset: testing ($jobs at a time)"
  ctest --preset "$preset" -j "$jobs" --no-tests=error >"$out" 2>&1
  local passed failed
  read -r passed failed < <(awk '/tests passed, [0-9]+ tests? failed out of/ {
      total = $NF; failed = $4; print total - failed, failed }' "$out")
  if [[ -z "${passed:-}" ]]; then
    failures+=("$preset: ctest gave no summary; the end of $out:" "$(tail -25 "$out")")
    record "$preset" 0 1 "no test summary"
    return
  fi
  if [[ "$failed" -gt 0 ]]; then
    local name
    while read -r name; do
      failures+=("$preset: $name failed; the end of its output:"
        "$(ctest --test-dir "build/$preset" -R "^${name//./\\.}\$" --output-on-failure 2>&1 |
          grep -v -E '^(Test project|Internal ctest|Total Test time|Errors while|Output from|Use "|The following tests FAILED:|[0-9]+% tests passed|[[:space:]]+[0-9]+ - |[[:space:]]*$)' |
          tail -30)")
    done < <(sed -n '/The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$out")
  fi
  record "$preset" "$passed" "$failed" "$passed passed, $failed failed"
}

fuzz_stage() {
  local log=build/fuzz.log
  if ! echo 'int LLVMFuzzerTestOneInput(const char *d, unsigned long n) { return 0; }' |
    clang -fsanitize=fuzzer -x c - -o /dev/null >/dev/null 2>&1; then
    if [[ -n "${CI:-}" ]]; then
      failures+=("fuzz: clang cannot link a libFuzzer target (scripts/deps.sh fuzz installs it)")
      record fuzz 0 1 "no fuzzer runtime"
    else
      record fuzz 0 0 "skipped: no clang fuzzer runtime (scripts/deps.sh fuzz installs it)"
    fi
    return
  fi
  echo "== fuzz: building, then ${fuzz_seconds}s a target"
  if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$log" 2>&1; then
    failures+=("fuzz: the build failed; the end of $log:" "$(tail -25 "$log")")
    record fuzz 0 1 "build failed"
    return
  fi
  local targets=0 crashes=0 status
  for name in needscan utf8 strings; do
    targets=$((targets + 1))
    bash tests/fuzz/run.sh build/fuzz "$fuzz_seconds" "$name" >>"$log" 2>&1
    status=$?
    if [[ $status -ne 0 ]]; then
      crashes=$((crashes + 1))
      failures+=("fuzz: $name found a failing input; the end of build/fuzz/$name.log:"
        "$(tail -30 "build/fuzz/$name.log")")
    fi
  done
  record fuzz $((targets - crashes)) "$crashes" "$targets targets, $crashes crashes"
}

# A stage that is one script run against the native build: 1 passed or 1 failed.
script_stage() {
  local stage=$1 log="build/$1.log"
  shift
  echo "== $stage"
  if "$@" >"$log" 2>&1; then
    record "$stage" 1 0 "1 passed, 0 failed ($(tail -1 "$log"))"
  else
    failures+=("$stage: failed; the end of $log:" "$(tail -25 "$log")")
    record "$stage" 0 1 "0 passed, 1 failed"
  fi
}

native=build/${QX_NATIVE_PRESET:-ci}
for stage in "$@"; do
  case "$stage" in
    fuzz) fuzz_stage ;;
    wayland) script_stage wayland tests/platform/wayland_quarnel.sh "$native/quarnel" \
      data/quarnel.desktop build/wayland.png ;;
    a11y) script_stage a11y tests/platform/a11y_quarnel.sh "$native/quarnel" "$native/tests/tools/xpoke" ;;
    *) ctest_stage "$stage" ;;
  esac
done

echo
if [[ ${#failures[@]} -gt 0 ]]; then
  echo "== failures"
  printf '%s\n' "${failures[@]}"
  echo
fi
printf '%s\n' "${summary[@]}"
echo "total: $total_passed passed, $total_failed failed"
[[ $total_failed -eq 0 ]]
