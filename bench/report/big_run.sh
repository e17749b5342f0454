#!/usr/bin/env bash
# A big report: the benchmark's grouped sales report over N records (default 300,000) with the
# row limit raised to the format's 1,048,576, timed once, with its peak memory; then LibreOffice
# reads the report and its grand totals are checked against the database.
#
# usage: bench/report/big_run.sh
# environment:
#   BUILD_DIR   build directory with the brelix command (default: build at the repository root)
#   ROWS        records (default 300000)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# Absolute: LibreOffice takes its profile folder as a file:// URL.
build=$(realpath -m "${BUILD_DIR:-$root/build}")
rows=${ROWS:-300000}
work=$build/bench/report/big
export LC_ALL=C

cmake --build "$build" --target brelix report_make_template -j 2 >/dev/null 2>&1
mkdir -p "$work"
rm -f "$work/sales.db" "$work/report.xlsx"
sed "s/@ROWS@/$rows/" "$here/gen_sales.sql" | sqlite3 "$work/sales.db" >/dev/null
"$build/bench/report/report_make_template" "$work/sales_template.xlsx"
cp "$here/sales_report.form" "$work/sales_report.form"

/usr/bin/time -f '%e %M' -o "$work/time" \
  "$build/brelix" run "$work/sales_report.form" -o "$work/report.xlsx" --max-rows 1048576 --no-progress
read -r seconds peak_kb <"$work/time"
echo "N=$rows: ${seconds} s, peak $((peak_kb / 1024)) MB, $(du -k "$work/report.xlsx" | cut -f1) KB written"

# The grand totals as LibreOffice computes them from the report's formulas.
rm -rf "$work/lo"
soffice -env:UserInstallation="file://$work/lo/profile" --headless \
  --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' \
  --outdir "$work/lo" "$work/report.xlsx" >/dev/null 2>&1
csv=$(ls "$work"/lo/*.csv | head -n 1)
read -r count sum < <(sqlite3 -separator ' ' "$work/sales.db" "select count(*), round(sum(amount), 2) from sales")
last=$(grep -v '^[,]*$' "$csv" | tail -n 1)
echo "LibreOffice's last row: $last"
echo "database: $count records, amounts $sum"
python3 - "$last" "$count" "$sum" <<'PY'
import sys
cells = [c for c in sys.argv[1].split(",") if c.strip()]
numbers = []
for c in cells:
    try:
        numbers.append(float(c))
    except ValueError:
        pass
count, total = float(sys.argv[2]), float(sys.argv[3])
ok = any(abs(n - count) < 0.5 for n in numbers) and any(abs(n - total) < 0.005 for n in numbers)
print("totals right in LibreOffice" if ok else "TOTALS DIFFER")
sys.exit(0 if ok else 1)
PY
