#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the test stages, several side by side where the machine has the cores, every stage even
# after one fails, and ends with a summary: the skipped tests with their reasons, declared skips
# that did not happen, the failing tests with the end of their output, one line per stage (in
# the order given, each with its time), and last the overall line "total: N passed, S skipped,
# M failed". Exits non-zero on any failure. Each stage builds in its own folder (build/<stage>);
# its build output goes to build/<stage>.log and is shown only when the build fails; each ctest
# run writes its JUnit report to build/<stage>.junit.xml, which the counts and the failure texts
# come from.
#   test.sh STAGE...
# Stages: a configure preset with tests (ci, dev, asan, clang, i686, and the cross presets
# aarch64, armel, armhf, s390x, ppc64el, riscv64), fuzz, or one of the platform checks against
# the native build (wayland: Quarnel on a Wayland compositor; a11y: its accessible tree), which
# start once the native stage (QX_NATIVE_PRESET, default ci) has ended.
# QX_STAGES stages run at once (default: half the cores, at least 3, at most 8), each building
# and testing CTEST_PARALLEL_LEVEL at a time (default: twice the cores shared among them, at
# least 2, at most the cores): a stage spends much of its time waiting on its slowest tests.
# The tests declared in tests/large-memory.txt (they hold gigabytes) run after the rest of their
# stage, under a lock that keeps them out of every other stage's run at the same time.
# The skips each preset makes on purpose are declared in tests/expected-skips.txt; under
# CI=true any other skip fails its stage.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
stages=("$@")
cores=$(nproc 2>/dev/null || echo 2)
at_once=${QX_STAGES:-$((cores / 2))}
((at_once >= 3)) || at_once=3
((at_once <= 8)) || at_once=8
((at_once <= ${#stages[@]})) || at_once=${#stages[@]}
((at_once >= 1)) || at_once=1
jobs=$(((2 * cores + at_once - 1) / at_once))
((jobs <= cores)) || jobs=$cores
((jobs >= 2)) || jobs=2
jobs=${CTEST_PARALLEL_LEVEL:-$jobs}
fuzz_seconds=${FUZZ_SECONDS:-5}
native=${QX_NATIVE_PRESET:-ci}
results=build/results
lock=$PWD/build/large-memory.lock
mkdir -p build
rm -rf "$results"
mkdir -p "$results"

# "95 s" or "4 min 43 s".
duration() {
  if (($1 < 60)); then echo "$1 s"; else echo "$(($1 / 60)) min $(($1 % 60)) s"; fi
}

# What a stage reports, each in its own file under build/results, read when every stage has
# ended: its counts and summary line, its skips, notes and failure texts.
stage='' started=''
skip() { printf '%s\n' "$@" >>"$results/$stage.skips"; }
note() { printf '%s\n' "$@" >>"$results/$stage.notes"; }
fail() { printf '%s\n' "$@" >>"$results/$stage.failures"; }
# record PASSED SKIPPED FAILED TEXT [DETAIL]: the stage's line is "stage: TEXT in TIME DETAIL".
record() {
  local detail=${5:+ $5}
  echo "$1 $2 $3" >"$results/$stage.counts"
  echo "$stage: $4 in $(duration $((SECONDS - started)))$detail" >"$results/$stage.line"
}

# The tests of tests/large-memory.txt as one ctest regular expression (empty if none).
large_memory_regex() {
  sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^[[:space:]]*$/d' -e 's/^[[:space:]]*//' \
    tests/large-memory.txt 2>/dev/null | sed -e 's/[].[^$*+?(){}|\\]/\\&/g' -e 's/.*/^&$/' |
    paste -s -d '|'
}

# Runs the tests of the preset into a JUnit report; the rest of the arguments select them.
run_ctest() {
  local preset=$1 report=$2 out=$3
  shift 3
  rm -f "$report"
  ctest --preset "$preset" -j "$jobs" --no-tests=error --output-junit "$report" "$@" >>"$out" 2>&1
}

ctest_stage() {
  local preset=$1 log="build/$1.log" out="build/$1.ctest.log" report="$PWD/build/$1.junit.xml"
  echo "== $preset: building ($jobs at a time)"
  if ! { cmake --preset "$preset" && CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --build --preset "$preset"; } \
    >"$log" 2>&1; then
    fail "$preset: the build failed; the end of $log:" "$(grep -v '^gmake\[' "$log" | tail -25)"
    record 0 0 1 "build failed"
    return
  fi
  echo "== $preset: testing"
  local large listed='' reports=("$report") status=0 large_status=0
  large=$(large_memory_regex)
  [[ -z "$large" ]] || listed=$(ctest --preset "$preset" -N -R "$large" 2>/dev/null)
  : >"$out"
  if [[ "$listed" =~ Test\ +\# ]]; then
    run_ctest "$preset" "$report" "$out" -E "$large" || status=$?
    reports+=("$PWD/build/$preset.large-memory.junit.xml")
    echo "== $preset: the tests that hold gigabytes (one stage at a time)"
    local hold=()
    ! command -v flock >/dev/null || hold=(flock "$lock")
    rm -f "${reports[1]}"
    "${hold[@]}" ctest --preset "$preset" --no-tests=error --output-junit "${reports[1]}" \
      -R "$large" >>"$out" 2>&1 || large_status=$?
    ((status != 0)) || status=$large_status
  else
    # A renamed test would otherwise run unlocked beside the others without a word.
    [[ -z "$large" ]] || note "$preset: no test of tests/large-memory.txt is found here"
    run_ctest "$preset" "$report" "$out" || status=$?
  fi
  local counts line passed skipped failed missing=0 r
  for r in "${reports[@]}"; do [[ -s "$r" ]] || missing=1; done
  if ((missing)) || ! counts=$(python3 scripts/ctest_report.py "$preset" tests/expected-skips.txt \
    "${reports[@]}" 2>"$out.err"); then
    fail "$preset: no test report (${reports[*]}); the end of $out:" "$(tail -25 "$out" "$out.err")"
    record 0 0 1 "no test report"
    return
  fi
  {
    read -r passed skipped failed
    while IFS= read -r line; do
      case "$line" in
        skip$'\t'*) skip "$preset: ${line#*$'\t'}" ;;
        note$'\t'*) note "$preset: ${line#*$'\t'}" ;;
        fail$'\t'*) fail "${line#*$'\t'}" ;;
      esac
    done
  } <<<"$counts"
  # The report and ctest's own status agree, and the preset has tests at all.
  if [[ $status -ne 0 && $failed -eq 0 ]] || ((passed + skipped + failed == 0)); then
    fail "$preset: ctest ended with status $status, its report counts $passed passed," \
      "$skipped skipped, $failed failed; the end of $out:" "$(tail -25 "$out")"
    failed=$((failed + 1))
  fi
  record "$passed" "$skipped" "$failed" "$passed passed, $skipped skipped, $failed failed"
}

fuzz_stage() {
  local log=build/fuzz.log
  if ! echo 'int LLVMFuzzerTestOneInput(const char *d, unsigned long n) { return 0; }' |
    clang -fsanitize=fuzzer -x c - -o /dev/null >/dev/null 2>&1; then
    if [[ -n "${CI:-}" ]]; then
      fail "fuzz: clang cannot link a libFuzzer target (scripts/deps.sh fuzz installs it)"
      record 0 0 1 "no fuzzer runtime"
    else
      skip "fuzz: no clang fuzzer runtime (scripts/deps.sh fuzz installs it)"
      record 0 1 0 "skipped"
    fi
    return
  fi
  echo "== fuzz: building ($jobs at a time), then ${fuzz_seconds}s a target"
  if ! { cmake --preset fuzz && CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --build --preset fuzz; } \
    >"$log" 2>&1; then
    fail "fuzz: the build failed; the end of $log:" "$(tail -25 "$log")"
    record 0 0 1 "build failed"
    return
  fi
  local targets=0 crashes=0 status
  for name in needscan utf8 strings format; do
    targets=$((targets + 1))
    bash tests/fuzz/run.sh build/fuzz "$fuzz_seconds" "$name" >>"$log" 2>&1
    status=$?
    if [[ $status -ne 0 ]]; then
      crashes=$((crashes + 1))
      fail "fuzz: $name found a failing input; the end of build/fuzz/$name.log:" \
        "$(tail -30 "build/fuzz/$name.log")"
    fi
  done
  record $((targets - crashes)) 0 "$crashes" "$targets targets, $crashes crashes"
}

# A stage that is one script run against the native build: 1 passed or 1 failed.
script_stage() {
  local log="build/$stage.log"
  echo "== $stage"
  if "$@" >"$log" 2>&1; then
    record 1 0 0 "1 passed, 0 skipped, 0 failed" "($(tail -1 "$log"))"
  else
    fail "$stage: failed; the end of $log:" "$(tail -25 "$log")"
    record 0 0 1 "0 passed, 0 skipped, 1 failed"
  fi
}

run_stage() {
  stage=$1 started=$SECONDS
  case "$stage" in
    fuzz) fuzz_stage ;;
    wayland) script_stage tests/platform/wayland_quarnel.sh "build/$native/quarnel" \
      data/quarnel.desktop build/wayland.png ;;
    a11y) script_stage tests/platform/a11y_quarnel.sh "build/$native/quarnel" ;;
    *) ctest_stage "$stage" ;;
  esac
  [[ -s "$results/$stage.counts" ]] || {
    fail "$stage: the stage ended without a result"
    record 0 0 1 "no result"
  }
  echo "== $stage: done in $(duration $((SECONDS - started)))"
  : >"$results/$stage.done"
}

# Whether a stage may start: the platform checks wait for the native stage, if it is run.
ready() {
  case "$1" in
    wayland | a11y) [[ -z "${running_native:-}" && -z "${pending_native:-}" ]] ;;
    *) true ;;
  esac
}

# The scheduler: at most at_once stages at a time, started in the order given as they may.
declare -A running=() # stage -> pid
waiting=("${stages[@]}")
pending_native='' running_native=''
for s in "${waiting[@]}"; do [[ "$s" != "$native" ]] || pending_native=1; done
echo "== $at_once stages at a time, each $jobs jobs at a time ($cores cores)"
begun=$SECONDS
while ((${#waiting[@]} > 0 || ${#running[@]} > 0)); do
  left=()
  for s in "${waiting[@]}"; do
    if ((${#running[@]} < at_once)) && ready "$s"; then
      run_stage "$s" </dev/null &
      running[$s]=$!
      [[ "$s" != "$native" ]] || pending_native='' running_native=1
    else
      left+=("$s")
    fi
  done
  waiting=("${left[@]}")
  ((${#running[@]} > 0)) || break
  # A stage has ended when its process has: checked once a second.
  sleep 1
  for s in "${!running[@]}"; do
    if ! kill -0 "${running[$s]}" 2>/dev/null || [[ -e "$results/$s.done" ]]; then
      wait "${running[$s]}"
      unset "running[$s]"
      [[ "$s" != "$native" ]] || running_native=''
    fi
  done
done

summary=() total_passed=0 total_skipped=0 total_failed=0
for s in "${stages[@]}"; do
  if [[ ! -s "$results/$s.counts" ]]; then
    echo "0 0 1" >"$results/$s.counts"
    echo "$s: no result (the stage's process ended early)" >"$results/$s.line"
  fi
  read -r passed skipped failed <"$results/$s.counts"
  total_passed=$((total_passed + passed))
  total_skipped=$((total_skipped + skipped))
  total_failed=$((total_failed + failed))
  summary+=("$(cat "$results/$s.line")")
done
echo
for kind in skips:skipped notes:notes failures:failures; do
  files=()
  for s in "${stages[@]}"; do
    [[ ! -s "$results/$s.${kind%%:*}" ]] || files+=("$results/$s.${kind%%:*}")
  done
  if [[ ${#files[@]} -gt 0 ]]; then
    echo "== ${kind#*:}"
    cat "${files[@]}"
    echo
  fi
done
printf '%s\n' "${summary[@]}"
echo "total: $total_passed passed, $total_skipped skipped, $total_failed failed" \
  "in $(duration $((SECONDS - begun)))"
[[ $total_failed -eq 0 ]]
