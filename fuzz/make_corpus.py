#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from the project's
fixtures (tests/fixtures, examples/) and a few hand-made inputs. Regression inputs (files named
regress-*) are kept as they are; every other seed is written anew. Run from anywhere:

    fuzz/make_corpus.py
"""
import hashlib
import io
import re
import struct
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
FORMS = [ROOT / "tests/fixtures/full_report.form", ROOT / "examples/sales/sales.form"]
WORKBOOKS = [ROOT / "tests/fixtures/xlsx" / n for n in ("handmade.xlsx", "rules.xlsx", "template.xlsx")] + [
    ROOT / "examples/sales/sales.xlsx"]


def reset(target):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for f in folder.iterdir():
        if not f.name.startswith("regress-"):
            f.unlink()
    return folder


def put(folder, data, name=None):
    if isinstance(data, str):
        data = data.encode()
    name = name or "seed-" + hashlib.sha1(data).hexdigest()[:12]
    (folder / name).write_bytes(data)


def description(xlsx_bytes):
    """A workbook as a package description: '==> name' and the part, for every entry."""
    out = b""
    with zipfile.ZipFile(io.BytesIO(xlsx_bytes)) as z:
        for info in z.infolist():
            if info.is_dir():
                continue
            out += b"==> " + info.filename.encode() + b"\n" + z.read(info) + b"\n"
    return out


def sheet_formulas():
    found = []
    for wb in WORKBOOKS:
        with zipfile.ZipFile(wb) as z:
            for name in z.namelist():
                if name.startswith("xl/worksheets/") and name.endswith(".xml"):
                    text = z.read(name).decode()
                    for f in re.findall(r"<f[^>]*>([^<]*)</f>", text):
                        found.append(f.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
                                     .replace("&quot;", '"'))
    return found


FORMULAS = [
    "SUM(A1:B2)*1.5", "IF(A1>0,TRUE,FALSE)", "#VALUE!", "{1,2;3,4}", "SUM(A1,A2)", "=SUM(Sheet2!A1:A3)",
    "'My Sheet'!$A$1+[1]Sheet1!B2", "Jan:Dec!C3", "A:C", "$1:$3", "Table1[Column]", "\"it\"\"s\"&B2",
    "AVERAGE(B2:B9)-MIN(C:C)", "IFERROR(VLOOKUP(A2,Data!$A:$C,3,FALSE),\"\")", "1.5E+3%", ".5", "A1 B1",
    "Sheet2!#REF!", "ROUND(-12.345,2)", "SUMME(1)", "#WERT!", "WAHR", "zählenwenn(A1:A3,1)", "SUM(A1;A2)",
    "1+.", "{1.5,2;3,4}", "COUNTIF(A1:A9,\">=10\")", "XFD1048576+A1", "TODAY()-DATE(2026,1,1)",
]
LOCAL_FORMULAS = ["SUMME(A1;A2)*1,5", "WENN(A1>0;WAHR;FALSCH)", "#WERT!", "{1,5.2;3.4}", "SUMME(A1,A2)", "1.5"]


def main():
    forms = [f.read_bytes() for f in FORMS]
    extra_forms = [
        "object A: TDataModule\n  Tag = -5\n  Ratio = 2.5E-3\n  S = 'it''s'#13#10 + 'x'\n  Set = [a, b]\n"
        "  L = (\n    1\n    'two')\n  C = <\n    item [3]\n      Name = 'x'\n    end>\n  B = {0A1b}\nend\n",
        "inherited Sales2: TSales\n  object Q: TSqlQuery\n  end\nend\n",
        "object M: TDataModule\n  object C: TCsvDataSet\n    FileName = 'a.csv'\n    Delimiter = ';'\n"
        "    ColumnTypes = 'id:Integer; d:Date'\n  end\n  object D: TDataSource\n    DataSet = C\n  end\nend\n",
    ]
    for target in ("form_syntax", "form_reader"):
        folder = reset(target)
        for data in forms + [e.encode() for e in extra_forms]:
            put(folder, data)

    folder = reset("cell_text")
    texts = ["#Field", "Total: #SUM(Amount)", "#'Name with blanks'", "##literal", "#Data.Field x #COUNT(a)",
             "#\"quoted\"", "#=1+#x", "#AVG(Items.Price) / #MAX(b) #MIN(c)", "trailing #", "#'", "#x#y"]
    for t in texts:
        put(folder, "#" + t)
    put(folder, "$Total $SUM(Amount)")
    with zipfile.ZipFile(ROOT / "examples/sales/sales.xlsx") as z:
        for t in re.findall(r"<t[^>]*>([^<]*)</t>", z.read("xl/sharedStrings.xml").decode()):
            if "#" in t:
                put(folder, "#" + t)

    formulas = FORMULAS + sheet_formulas()
    for target in ("formula_tokenizer", "formula_translate"):
        folder = reset(target)
        for f in formulas + LOCAL_FORMULAS:
            put(folder, f)
    folder = reset("formula_shift")
    for i, f in enumerate(formulas):
        rows, cols = [(1, 0), (0, 1), (-1, -1), (5, 3), (1048575, 0), (-3, 16383)][i % 6]
        put(folder, struct.pack("<hh", max(-32768, min(32767, rows)), cols) + f.encode())

    folder = reset("typed_text")
    for t in ["", "=", "=SUMME(1;2)", "'007", "-1.234,5E3", "12,5%", "12.5", "1,234.5", "2026-12-11",
              "12/11/2026", "11.12.2026", "2026-12-11T14:30", "14:30:15", "2:30 PM", "TRUE", "falsch", " 42 ",
              "1e308", "29.02.1900", "0.1", "=1+", "=\"open"]:
        put(folder, t)

    folder = reset("sql_params")
    sales = (ROOT / "examples/sales/sales.form").read_text()
    for block in re.findall(r"SQL\.Strings = \((.*?)\)\n", sales, re.S):
        put(folder, "\n".join(s.replace("''", "'") for s in re.findall(r"'((?:[^']|'')*)'", block)))
    for s in ["select * from t where a = :a and b = :b", "select ':x', \":y\", x::int from t -- :c\n where d = :d",
              "/* :e */ select :f:g, :_h1, :ä", "select a:b from t", "select :a, :A, :a"]:
        put(folder, s)

    folder = reset("csv_reader")
    files = [(0, "id,name,amount,day\n1,Anna,12.5,2026-12-11\n2,\"B, \"\"b\"\"\",-3,\n"),
             (1, "a;b\r\n007;true\r\n12;FALSE\r\n"),
             (2, "x\ty\n1\t2026-01-01T10:00\n"),
             (4, "n,v\n1,\"1,5\"\n"),
             (8, "id:Integer; t:Time; f:Float\nid,t,f\n1,10:30:15.250,-1.5e3\n"),
             (3, "\xef\xbb\xbfa|b\n\"multi\nline\"|x\n"),
             (0, "a,b\n1\n")]
    for options, text in files:
        put(folder, bytes([options]) + text.encode("latin-1"))

    folder = reset("xlsx_package")
    for wb in WORKBOOKS:
        put(folder, wb.read_bytes(), "seed-" + wb.stem)
    for target in ("xlsx_parts", "report_run"):
        folder = reset(target)
        for wb in WORKBOOKS:
            put(folder, description(wb.read_bytes()), "seed-" + wb.stem)
    put(CORPUS / "report_run", report_template(), "seed-report")


def report_template():
    """A template for report_run's bands: title, group header, record, group footer, summary."""
    rows = [["#Title", "Sales"], ["Customer", "Qty", "Amount", "Day"], ["#Region"],
            ["#Customer", "#Qty", "#Amount", "#Day", "=C4*2", "#Region #Qty"],
            ["Total #Region", "#COUNT(Qty)", "#SUM(Amount)", "", "=SUM(C4:C4)"],
            ["Grand total", "#MAX(Qty)", "#SUM(Amount)", "#AVG(Amount)", "#MIN(Amount)"]]
    cells = []
    for r, row in enumerate(rows, 1):
        xml = []
        for c, text in enumerate(row):
            ref = "ABCDEF"[c] + str(r)
            if text.startswith("="):
                xml.append(f'<c r="{ref}"><f>{text[1:]}</f></c>')
            elif text:
                xml.append(f'<c r="{ref}" t="inlineStr"><is><t>{text}</t></is></c>')
        cells.append(f'<row r="{r}">' + "".join(xml) + "</row>")
    ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    parts = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
        'package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
        'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/'
        'workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        'spreadsheetml.worksheet+xml"/></Types>',
        "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
        'package/2006/relationships"><Relationship Id="rId1" Type="' + rel + '/officeDocument" Target="xl/workbook.xml"/>'
        '</Relationships>',
        "xl/workbook.xml": f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{ns}" xmlns:r="{rel}"><sheets>'
        '<sheet name="Report" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.'
        'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + '/worksheet" '
        'Target="worksheets/sheet1.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml": f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{ns}"><sheetData>'
        + "".join(cells) + '</sheetData><mergeCells count="1"><mergeCell ref="A1:C1"/></mergeCells></worksheet>',
    }
    return b"".join(b"==> " + n.encode() + b"\n" + c.encode() + b"\n" for n, c in parts.items())


if __name__ == "__main__":
    main()
