#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the test stages one after another, every stage even after one fails, and ends with a
# summary: the skipped tests with their reasons, declared skips that did not happen, the failing
# tests with the end of their output, one line per stage, and last the overall line "total: N passed, S skipped, M failed".
# Exits non-zero on any failure. Build output goes to build/<stage>.log and is shown only when
# a build fails; each ctest run writes its JUnit report to build/<stage>.junit.xml, which the
# counts and the failure texts come from.
#   test.sh STAGE...
# Stages: a configure preset with tests (ci, dev, asan, clang, i686, aarch64), fuzz, or one of the
# platform checks against the native build (wayland: Quarnel on a Wayland compositor; a11y:
# its accessible tree).
# The skips each preset makes on purpose are declared in tests/expected-skips.txt; under
# CI=true any other skip fails its stage.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
fuzz_seconds=${FUZZ_SECONDS:-5}
mkdir -p build
summary=() failures=() skips=() notes=() total_passed=0 total_skipped=0 total_failed=0

# A stage's result: passed, skipped and failed counts, and a line for the summary.
record() {
  local stage=$1 passed=$2 skipped=$3 failed=$4 line=$5
  total_passed=$((total_passed + passed))
  total_skipped=$((total_skipped + skipped))
  total_failed=$((total_failed + failed))
  summary+=("$stage: $line")
}

ctest_stage() {
  local preset=$1 log="build/$1.log" out="build/$1.ctest.log" report="$PWD/build/$1.junit.xml"
  echo "== $preset: building"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"$log" 2>&1; then
    failures+=("$preset: the build failed; the end of $log:" "$(grep -v '^gmake\[' "$log" | tail -25)")
    record "$preset" 0 0 1 "build failed"
    return
  fi
  echo "== $preset: testing ($jobs at a time)"
  rm -f "$report"
  ctest --preset "$preset" -j "$jobs" --no-tests=error --output-junit "$report" >"$out" 2>&1
  local status=$? counts line passed skipped failed
  if [[ ! -s "$report" ]] || ! counts=$(python3 scripts/ctest_report.py "$report" "$preset" \
    tests/expected-skips.txt 2>"$out.err"); then
    failures+=("$preset: no test report ($report); the end of $out:" "$(tail -25 "$out" "$out.err")")
    record "$preset" 0 0 1 "no test report"
    return
  fi
  {
    read -r passed skipped failed
    while IFS= read -r line; do
      case "$line" in
        skip$'\t'*) skips+=("$preset: ${line#*$'\t'}") ;;
        note$'\t'*) notes+=("$preset: ${line#*$'\t'}") ;;
        fail$'\t'*) failures+=("${line#*$'\t'}") ;;
      esac
    done
  } <<<"$counts"
  # The report and ctest's own status agree, and the preset has tests at all.
  if [[ $status -ne 0 && $failed -eq 0 ]] || ((passed + skipped + failed == 0)); then
    failures+=("$preset: ctest ended with status $status, its report counts $passed passed," \
      "$skipped skipped, $failed failed; the end of $out:" "$(tail -25 "$out")")
    failed=$((failed + 1))
  fi
  record "$preset" "$passed" "$skipped" "$failed" "$passed passed, $skipped skipped, $failed failed"
}

fuzz_stage() {
  local log=build/fuzz.log
  if ! echo 'int LLVMFuzzerTestOneInput(const char *d, unsigned long n) { return 0; }' |
    clang -fsanitize=fuzzer -x c - -o /dev/null >/dev/null 2>&1; then
    if [[ -n "${CI:-}" ]]; then
      failures+=("fuzz: clang cannot link a libFuzzer target (scripts/deps.sh fuzz installs it)")
      record fuzz 0 0 1 "no fuzzer runtime"
    else
      skips+=("fuzz: no clang fuzzer runtime (scripts/deps.sh fuzz installs it)")
      record fuzz 0 1 0 "skipped"
    fi
    return
  fi
  echo "== fuzz: building, then ${fuzz_seconds}s a target"
  if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$log" 2>&1; then
    failures+=("fuzz: the build failed; the end of $log:" "$(tail -25 "$log")")
    record fuzz 0 0 1 "build failed"
    return
  fi
  local targets=0 crashes=0 status
  for name in needscan utf8 strings format; do
    targets=$((targets + 1))
    bash tests/fuzz/run.sh build/fuzz "$fuzz_seconds" "$name" >>"$log" 2>&1
    status=$?
    if [[ $status -ne 0 ]]; then
      crashes=$((crashes + 1))
      failures+=("fuzz: $name found a failing input; the end of build/fuzz/$name.log:"
        "$(tail -30 "build/fuzz/$name.log")")
    fi
  done
  record fuzz $((targets - crashes)) 0 "$crashes" "$targets targets, $crashes crashes"
}

# A stage that is one script run against the native build: 1 passed or 1 failed.
script_stage() {
  local stage=$1 log="build/$1.log"
  shift
  echo "== $stage"
  if "$@" >"$log" 2>&1; then
    record "$stage" 1 0 0 "1 passed, 0 skipped, 0 failed ($(tail -1 "$log"))"
  else
    failures+=("$stage: failed; the end of $log:" "$(tail -25 "$log")")
    record "$stage" 0 0 1 "0 passed, 0 skipped, 1 failed"
  fi
}

native=build/${QX_NATIVE_PRESET:-ci}
for stage in "$@"; do
  case "$stage" in
    fuzz) fuzz_stage ;;
    wayland) script_stage wayland tests/platform/wayland_quarnel.sh "$native/quarnel" \
      data/quarnel.desktop build/wayland.png ;;
    a11y) script_stage a11y tests/platform/a11y_quarnel.sh "$native/quarnel" ;;
    *) ctest_stage "$stage" ;;
  esac
done

echo
if [[ ${#skips[@]} -gt 0 ]]; then
  echo "== skipped"
  printf '%s\n' "${skips[@]}"
  echo
fi
if [[ ${#notes[@]} -gt 0 ]]; then
  echo "== notes"
  printf '%s\n' "${notes[@]}"
  echo
fi
if [[ ${#failures[@]} -gt 0 ]]; then
  echo "== failures"
  printf '%s\n' "${failures[@]}"
  echo
fi
printf '%s\n' "${summary[@]}"
echo "total: $total_passed passed, $total_skipped skipped, $total_failed failed"
[[ $total_failed -eq 0 ]]
