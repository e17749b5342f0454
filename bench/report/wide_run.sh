#!/usr/bin/env bash
# A wide report: ROWS records of COLUMNS columns (text, integer, decimal and date columns in turn,
# grouped into 25 groups, with counts and sums per group and in the summary), run by the brelix
# command RUNS times for its time and peak memory; then the report's record rows and its SUM
# formulas of one decimal column are checked against the database (wide_report.py check).
#
# usage: bench/report/wide_run.sh
# environment:
#   BUILD_DIR   Release build directory with the brelix command (default: build-bench-report at
#               the repository root)
#   ROWS        records (default 60000)
#   COLUMNS     columns, 6 to 256 (default 30)
#   RUNS        timed runs (default 3); the figures printed are their medians
#   JOBS        parallel build jobs (default 2)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench-report}
rows=${ROWS:-60000}
columns=${COLUMNS:-30}
runs=${RUNS:-3}
jobs=${JOBS:-2}
work=$build/bench/report/wide
export LC_ALL=C
# Debian's python3, with python3-openpyxl: a python3 first on PATH may be another one without it.
python=/usr/bin/python3
layout=("$python" "$here/wide_report.py")

if [ ! -x /usr/bin/time ] || ! command -v sqlite3 >/dev/null || ! "$python" -c 'import openpyxl' 2>/dev/null; then
  "$root/scripts/install-deps.sh"
fi

# Only the brelix target: the build directory is shared. While the tree does not build (others'
# work in progress), an existing brelix is measured as it is.
mkdir -p "$work"
if ! cmake --build "$build" --target brelix -j "$jobs" >"$work/build.log" 2>&1; then
  [ -x "$build/brelix" ] || { echo "wide_run.sh: brelix does not build (see $work/build.log)"; exit 1; }
  echo "wide_run.sh: brelix does not build right now (see $work/build.log); measuring $build/brelix as it is"
fi

rm -f "$work/wide.db" "$work/report.xlsx" "$work/times"
"${layout[@]}" sql "$rows" "$columns" | sqlite3 "$work/wide.db" >/dev/null
"${layout[@]}" template "$columns" "$work/wide_template.xlsx"
"${layout[@]}" form "$columns" "$work/wide.form"

# The report's rows: two title rows, a header and a footer per group, the records, the summary.
report_rows=$(sqlite3 "$work/wide.db" "select count(*) + 2 * count(distinct grp) + 3 from wide")
max_rows=()
[ "$report_rows" -le 65535 ] || max_rows=(--max-rows 1048576)

for ((i = 1; i <= runs; i++)); do
  rm -f "$work/report.xlsx"
  /usr/bin/time -f '%e %U %S %M' -a -o "$work/times" \
    "$build/brelix" run "$work/wide.form" -o "$work/report.xlsx" --no-progress "${max_rows[@]}"
done
kb_written=$(( $(stat -c %s "$work/report.xlsx") / 1024 ))

# Medians of wall time, CPU time (user + system) and peak resident memory over the runs.
awk -v n="$rows" -v c="$columns" -v kb="$kb_written" '
  { wall[NR] = $1; cpu[NR] = $2 + $3; peak[NR] = $4; all = all sprintf(" %.2f", $1) }
  function median(a, count,   i, j, t) {
    for (i = 2; i <= count; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return count % 2 ? a[(count + 1) / 2] : (a[count / 2] + a[count / 2 + 1]) / 2
  }
  END {
    printf "N=%d, columns=%d: %.2f s wall, %.2f s cpu, %.0f MB peak, %d KB written (median of %d runs; wall:%s)\n",
      n, c, median(wall, NR), median(cpu, NR), median(peak, NR) / 1024, kb, NR, all
  }' "$work/times"

"${layout[@]}" check "$work/wide.db" "$columns" "$work/report.xlsx"
