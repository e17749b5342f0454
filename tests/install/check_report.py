#!/usr/bin/python3
"""check_report.py FILE SHEET [CELL=JSON]... [!TEXT]...

Reads a report workbook with openpyxl and checks cells: CELL=JSON wants the cell's value as stored
(a formula as its text), CELL~JSON the result a reader that does not calculate sees (the cached
result), !TEXT that no cell of the sheet holds that text. Prints each mismatch; exit status 1 when
there is one."""
import json
import sys

import openpyxl


def main(file, sheet, checks):
    stored = openpyxl.load_workbook(file)[sheet]
    cached = openpyxl.load_workbook(file, data_only=True)[sheet]
    texts = {c.value for row in stored.iter_rows() for c in row if isinstance(c.value, str)}
    failures = []
    for check in checks:
        if check.startswith("!"):
            if check[1:] in texts:
                failures.append(f"{check[1:]!r} is in the report")
            continue
        sep = "=" if "=" in check and ("~" not in check or check.index("=") < check.index("~")) else "~"
        cell, want = check.split(sep, 1)
        got = (stored if sep == "=" else cached)[cell].value
        if got != json.loads(want):
            failures.append(f"{cell}{sep}: expected {want}, found {json.dumps(got, default=str)}")
    for failure in failures:
        print(f"{file} {sheet}: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
