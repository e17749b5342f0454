#!/usr/bin/python3
"""The wide report of wide_run.sh: its database, template, form file and output check.

usage: wide_report.py sql ROWS COLUMNS          (prints the database's SQL for the sqlite3 command)
       wide_report.py template COLUMNS OUT.xlsx (writes the template workbook)
       wide_report.py form COLUMNS OUT.form     (writes the form file)
       wide_report.py check DB COLUMNS REPORT.xlsx

The table `wide` has COLUMNS columns (6 to 256): `grp`, the group (25 values), `rec_no`, a
number unique to each record, then text, integer, decimal and date columns in turn (t03, i04,
d05, dt06, t07, ...). Its rows are stored in report order (grp, rec_no). Template rows:

  1  title, merged across the columns     (title band A1:<last>2)
  2  column headings                      (title band)
  3  "Group: #grp"                        (group header on grp)
  4  one #field per column                (master data band)
  5  "Total #grp", #COUNT(rec_no), #SUM of every integer and decimal column (group footer)
  6  "Grand total" with the same totals   (summary)

Needs Debian's python3-openpyxl (hence /usr/bin/python3, not a python3 found first on PATH).
"""
import sqlite3
import sys

GROUPS = 25  # fewer than the 30 arguments a SUM call takes, so the summary's sums are not nested
MIN_COLUMNS, MAX_COLUMNS = 6, 256  # every type once; the template's columns stop at IV

# The data rows' numbers and the totals' number formats, per column type.
RECORD_FORMATS = {"key": "0", "integer": "#,##0", "decimal": "#,##0.00", "date": "yyyy-mm-dd"}
TOTAL_FORMATS = {"key": "#,##0", "integer": "#,##0", "decimal": "#,##0.00"}
FIRST_ROW = {"title": 1, "headings": 2, "group": 3, "record": 4, "footer": 5, "summary": 6}


class Column:
    """One column of the table: its name, type, SQL type and the expression of its value."""

    def __init__(self, index):
        self.index = index  # 1-based, the template column
        # A multiplicative hash of the record number, with an odd multiplier of its own per
        # column so that columns do not repeat one another.
        h = "((n * %d) %% 4294967296)" % (2654435761 + 2 * 7919 * index)
        if index == 1:
            self.name, self.kind, self.sql_type = "grp", "group", "TEXT"
            self.value = "printf('Group %%02d', ((n * 2654435761) %% 4294967296) %% %d)" % GROUPS
        elif index == 2:
            self.name, self.kind, self.sql_type = "rec_no", "key", "INTEGER"
            self.value = "100000 + n"
        else:
            self.kind = ("text", "integer", "decimal", "date")[(index - 3) % 4]
            prefix, self.sql_type, pattern = {
                "text": ("t", "TEXT", "printf('Item %d-%%05d', (%s / 787) %% 20000)" % (index, h)),
                "integer": ("i", "INTEGER", "1 + (%s / 400) %% 1000" % h),
                # Whole cents divided by 100: the double nearest to its two-decimal text.
                "decimal": ("d", "REAL", "((%s / 1000) %% 1000000) / 100.0" % h),
                "date": ("dt", "DATE", "date('2025-01-01', '+' || ((%s / 1181) %% 365) || ' days')" % h),
            }[self.kind]
            self.name, self.value = "%s%02d" % (prefix, index), pattern

    @property
    def letter(self):
        return column_letter(self.index)

    @property
    def total(self):
        """The total below the column in the footer and the summary, or None."""
        return {"key": "COUNT", "integer": "SUM", "decimal": "SUM"}.get(self.kind)


def column_letter(index):
    letters = ""
    while index:
        index, rest = divmod(index - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


def columns(count):
    if not MIN_COLUMNS <= count <= MAX_COLUMNS:
        raise SystemExit("wide_report: COLUMNS must be between %d and %d, not %d" % (MIN_COLUMNS, MAX_COLUMNS, count))
    return [Column(i) for i in range(1, count + 1)]


def query(cols):
    return "select %s from wide order by grp, rec_no" % ", ".join(c.name for c in cols)


def sql(rows, cols):
    """The SQL text that makes the table: a recursive CTE over the record numbers."""
    if rows < 1:
        raise SystemExit("wide_report: ROWS must be at least 1, not %d" % rows)
    definitions = ",\n  ".join("%s %s NOT NULL" % (c.name, c.sql_type) for c in cols)
    values = ",\n       ".join(c.value for c in cols)
    return """PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
DROP TABLE IF EXISTS wide;
CREATE TABLE wide (
  %s,
  PRIMARY KEY (grp, rec_no)
) WITHOUT ROWID;
WITH RECURSIVE seq (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < %d)
INSERT INTO wide
SELECT %s
FROM seq;
""" % (definitions, rows, values)


def template(cols, path):
    import openpyxl
    from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Report"
    last = cols[-1].letter
    thin = Side(style="thin")
    box = Border(left=thin, right=thin, top=thin, bottom=thin)
    rows = FIRST_ROW

    ws["A1"] = "Wide report: %d columns" % len(cols)
    ws["A1"].font = Font(bold=True, size=16, color="1F3864")
    ws["A1"].alignment = Alignment(horizontal="center")
    ws.merge_cells("A1:%s1" % last)
    ws["A%d" % rows["group"]] = "Group: #grp"
    ws["A%d" % rows["footer"]] = "Total #grp"
    ws["A%d" % rows["summary"]] = "Grand total"
    for c in cols:
        heading = ws["%s%d" % (c.letter, rows["headings"])]
        heading.value = c.name
        heading.font = Font(bold=True)
        heading.fill = PatternFill("solid", fgColor="D9E1F2")
        heading.border = box
        group = ws["%s%d" % (c.letter, rows["group"])]
        group.font = Font(bold=True, italic=True)
        group.fill = PatternFill("solid", fgColor="FCE4D6")
        record = ws["%s%d" % (c.letter, rows["record"])]
        record.value = "#" + c.name
        record.border = box
        if c.kind in RECORD_FORMATS:
            record.number_format = RECORD_FORMATS[c.kind]
        for band in ("footer", "summary"):
            cell = ws["%s%d" % (c.letter, rows[band])]
            cell.font = Font(bold=True)
            cell.fill = PatternFill("solid", fgColor="F2F2F2")
            if c.total:
                cell.value = "#%s(%s)" % (c.total, c.name)
                cell.number_format = TOTAL_FORMATS[c.kind]
        ws.column_dimensions[c.letter].width = 12 if c.kind != "text" else 14
    wb.save(path)


# The report's bands: first and last template row, and their properties after the range.
BANDS = [
    ("title", "headings", ["BandType = 0"]),
    ("record", "record", ["BandType = 2"]),
    ("summary", "summary", ["BandType = 7"]),
    ("footer", "footer", ["BandType = 6", "GroupID = 1"]),
    ("group", "group", ["FieldName = 'grp'", "FooterBand = 'GroupFooter1'", "BandType = 1", "GroupID = 1"]),
]


def form(cols, path):
    last = cols[-1].letter
    items = "".join(
        "\n      item\n        Bands.Range = 'A%d:%s%d'%s\n      end" % (
            FIRST_ROW[first], last, FIRST_ROW[end], "".join("\n        Bands." + p for p in properties))
        for first, end, properties in BANDS)
    text = """object WideBench: TDataModule
  object Db: TSqliteDatabase
    FileName = 'wide.db'
  end
  object Records: TSqlQuery
    Database = Db
    SQL.Strings = (
      '%s')
  end
  object Report: TBrelix
    DataSet = Records
    Template = 'wide_template.xlsx'
    TemplSheet = 'Report'
    Options = [brxoTotalsAsFormula]
    Bands.BandCount = %d
    Bands.GroupHeaderBandCount = 1
    Bands.GroupFooterBandCount = 1
    Bands.Items = <%s>
  end
end
""" % (query(cols), len(BANDS), items)
    with open(path, "w") as out:
        out.write(text)


def expected_layout(db):
    """The report rows the database gives: per group its footer row and the first and last
    record rows, and the summary row."""
    with sqlite3.connect("file:%s?mode=ro" % db, uri=True) as con:
        sizes = con.execute("select count(*) from wide group by grp order by grp").fetchall()
    groups, row = [], FIRST_ROW["group"]
    for (size,) in sizes:
        groups.append((row + 1, row + size, row + size + 1))
        row += size + 2
    return groups, row


def check(db, cols, path):
    """Counts the report's record rows and compares the group footers' and the summary's SUM
    formula of the first decimal column with the rows the database gives. The sheet is read
    once, in openpyxl's read-only mode."""
    import openpyxl

    decimal = next(c for c in cols if c.kind == "decimal")
    groups, summary_row = expected_layout(db)
    records = sum(last - first + 1 for first, last, _ in groups)
    expected = {footer: "=SUM(%s%d:%s%d)" % (decimal.letter, first, decimal.letter, last)
                for first, last, footer in groups}
    expected[summary_row] = "=SUM(%s)" % ",".join("%s%d" % (decimal.letter, f) for _, _, f in groups)

    wb = openpyxl.load_workbook(path, read_only=True)
    problems, seen, found = [], 0, {}
    sheet = wb["Report"]
    for number, row in enumerate(sheet.iter_rows(min_row=FIRST_ROW["group"], max_col=decimal.index,
                                                 values_only=True), FIRST_ROW["group"]):
        row = tuple(row) + (None,) * (decimal.index - len(row))  # rows without cells come empty
        key, value = row[1], row[decimal.index - 1]
        if isinstance(key, int):
            seen += 1
        elif isinstance(value, str) and value.startswith("="):
            found[number] = value
    wb.close()
    if seen != records:
        problems.append("%d record rows, the database has %d" % (seen, records))
    for row, formula in sorted(expected.items()):
        if found.get(row) != formula:
            problems.append("%s%d holds %r, expected %r" % (decimal.letter, row, found.get(row), formula))
    if len(found) != len(expected):
        problems.append("%d total rows, expected %d" % (len(found), len(expected)))
    for line in problems[:10]:
        print("  " + line)
    print("check: %d record rows, %d group footers, summary %s%d = %s: %s" % (
        seen, len(groups), decimal.letter, summary_row, shorten(found.get(summary_row)),
        "as expected" if not problems else "%d PROBLEMS" % len(problems)))
    return not problems


def shorten(text, width=60):
    text = str(text)
    return text if len(text) <= width else text[:width - 3] + "..."


def main(argv):
    usage = "usage: wide_report.py sql ROWS COLUMNS | template COLUMNS OUT.xlsx | form COLUMNS OUT.form | check DB COLUMNS REPORT.xlsx"
    try:
        if len(argv) == 3 and argv[0] == "sql":
            sys.stdout.write(sql(int(argv[1]), columns(int(argv[2]))))
        elif len(argv) == 3 and argv[0] == "template":
            template(columns(int(argv[1])), argv[2])
        elif len(argv) == 3 and argv[0] == "form":
            form(columns(int(argv[1])), argv[2])
        elif len(argv) == 4 and argv[0] == "check":
            return 0 if check(argv[1], columns(int(argv[2])), argv[3]) else 1
        else:
            print(usage, file=sys.stderr)
            return 2
    except ValueError as error:
        print("wide_report: %s" % error, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
