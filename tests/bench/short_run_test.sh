#!/usr/bin/env bash
# The verdict of the benchmarks' run (./run bench, ./run bench --short) on a
# probe program whose answer, target and ending can be spoilt:
#   short_run_test.sh RUN_SCRIPT PROBE
# The short run fails on a wrong answer and on a program that ends
# abnormally, runs only the smallest case once, and reports a missed target
# without failing; the full run fails on the missed target.
set -uo pipefail
run=$1
probe=$2
name=$(basename "$probe")
out=$(mktemp "${TMPDIR:-/tmp}/tv-short-run-XXXXXX")
trap 'rm -f "$out"' EXIT
unset TELVANTO_BENCH_SHORT TELVANTO_PROBE_WRONG TELVANTO_PROBE_MISS_TARGET TELVANTO_PROBE_ABORT
status=0

# check WHAT EXPECTED_EXIT PATTERN... -- COMMAND...: COMMAND ends with
# EXPECTED_EXIT (0, or "fail" for any other) and its output holds every
# PATTERN (a leading ! : holds none of it).
check() {
  local what=$1 expected=$2
  shift 2
  local patterns=()
  while [ "$1" != -- ]; do
    patterns+=("$1")
    shift
  done
  shift
  "$@" >"$out" 2>&1
  local rc=$?
  local ok=1
  if [ "$expected" = fail ]; then
    [ "$rc" != 0 ] || ok=0
  else
    [ "$rc" = "$expected" ] || ok=0
  fi
  for p in "${patterns[@]}"; do
    if [ "${p:0:1}" = "!" ]; then
      ! grep -Eq -- "${p:1}" "$out" || ok=0
    else
      grep -Eq -- "$p" "$out" || ok=0
    fi
  done
  if [ "$ok" = 1 ]; then
    echo "ok: $what"
  else
    echo "FAIL: $what (exit $rc); its output:" >&2
    cat "$out" >&2
    status=1
  fi
}

check "the short run passes a right answer, the smallest case once" 0 \
  "^BM_Sum/1000/iterations:1 .* 1$" "!BM_Sum/100000" "!ERROR OCCURRED" -- \
  "$run" _bench-programs --short "$probe"
check "a wrong answer fails the short run and names the program" fail \
  "ERROR OCCURRED: 'the sum is wrong'" "benchmarks with a wrong answer or a failure: $name" -- \
  env TELVANTO_PROBE_WRONG=1 "$run" _bench-programs --short "$probe"
check "a program that ends abnormally fails the short run" fail \
  "benchmarks with a wrong answer or a failure: $name" -- \
  env TELVANTO_PROBE_ABORT=1 "$run" _bench-programs --short "$probe"
check "the short run reports a missed target and passes" 0 \
  "target missed \(not checked in the short run\): the sum took longer than its target" "!ERROR OCCURRED" -- \
  env TELVANTO_PROBE_MISS_TARGET=1 "$run" _bench-programs --short "$probe"
check "the full run runs every case and fails on a missed target" fail \
  "BM_Sum/100000" "ERROR OCCURRED: 'the sum took longer than its target'" -- \
  env TELVANTO_PROBE_MISS_TARGET=1 "$run" _bench-programs "$probe" -- --benchmark_min_time=0.01
exit "$status"
