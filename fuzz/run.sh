#!/usr/bin/env bash
# Runs every fuzz target (or those named) for FUZZ_SECONDS seconds each, one after the other,
# on its seeds (fuzz/corpus/<target>, regression inputs included) and on what earlier runs found
# (BUILD/fuzz-corpus/<target>, never committed). A crash, a sanitizer report, a broken invariant,
# a leak, a timeout or an allocation past the limit fails the target; its input is kept as
# BUILD/fuzz-crashes/<target>-*. Prints the executions of each target; exit status 1 when any
# target failed.
#
#   fuzz/run.sh BUILD [TARGET...]       (FUZZ_SECONDS=600 by default)
#
# FUZZ_SEED and FUZZ_RUNS make a run repeatable: the same seed and at most that many executions
# per target give the same inputs on every machine (CI uses them, so that a run that passed here
# passes there, and a regression input still fails it).
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: fuzz/run.sh BUILD [TARGET...]}
shift
seconds=${FUZZ_SECONDS:-600}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(form_syntax form_reader cell_text formula_tokenizer formula_translate formula_shift typed_text
           sql_params csv_reader xlsx_package xlsx_parts report_run report_values)
fi

dict_of() {
  case $1 in
    form_*) echo form ;;
    formula_*|typed_text) echo formula ;;
    cell_text) echo cell_text ;;
    sql_params) echo sql ;;
    csv_reader) echo csv ;;
    xlsx_*|report_run) echo xlsx ;;
    report_values) echo values ;;
  esac
}
max_len_of() {
  case $1 in
    xlsx_*|report_run) echo 65536 ;;
    form_*) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

mkdir -p "$build/fuzz-corpus" "$build/fuzz-crashes" "$build/fuzz-logs"
failed=()
summary=()
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  [ -x "$exe" ] || { echo "fuzz: no target $exe" >&2; exit 2; }
  mkdir -p "$build/fuzz-corpus/$t"
  log="$build/fuzz-logs/$t.log"
  echo "fuzz: $t for ${seconds}s" >&2
  # ASan: leaks are findings; UBSan reports stop the run (the build uses -fno-sanitize-recover).
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -max_len="$(max_len_of "$t")" -dict="fuzz/dict/$(dict_of "$t").dict" -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-crashes/$t-" ${FUZZ_SEED:+-seed="$FUZZ_SEED"} ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} \
    "$build/fuzz-corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  line=$(printf '%-18s %10s executions  %s' "$t" "${runs:-?}" "$([ $status -eq 0 ] && echo ok || echo FAILED)")
  summary+=("$line")
  echo "$line" >&2
  if [ $status -ne 0 ]; then
    failed+=("$t")
    grep -m 20 -E "ERROR|broken invariant|runtime error|Test unit written|SUMMARY" "$log" >&2
    echo "fuzz: the whole output is in $log" >&2
  fi
done
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
