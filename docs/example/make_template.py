#!/usr/bin/python3
"""Writes orders.xlsx, the template of the example form orders.form, with openpyxl
(python3-openpyxl). Any spreadsheet program makes such a template just as well."""
import os

import openpyxl
from openpyxl.styles import Font

wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Orders'
bold = Font(bold=True)

ws['A1'] = '#Title'
ws['A1'].font = Font(bold=True, size=14)
for col, text in zip('ABCDEF', ['Region', 'Order', 'Customer', 'Date', 'Amount', 'VAT']):
    ws[col + '2'] = text
    ws[col + '2'].font = bold
ws['A3'] = '#Region'
ws['A3'].font = bold
ws['B4'], ws['C4'], ws['D4'], ws['E4'] = '#OrderNo', '#Customer', '#OrderDate', '#Amount'
ws['F4'] = '#=E4*#VatRate'
ws['A5'], ws['B5'], ws['E5'] = 'Total #Region', '#COUNT(OrderNo)', '#SUM(Amount)'
ws['A6'], ws['B6'], ws['E6'] = 'Grand total', '#COUNT(OrderNo)', '#SUM(Amount)'
for row in (5, 6):
    for col in 'ABCDEF':
        ws[col + str(row)].font = bold
for row in (4, 5, 6):
    ws['E%d' % row].number_format = '#,##0.00'
    ws['F%d' % row].number_format = '#,##0.00'
for col, width in (('A', 14), ('C', 18), ('D', 12), ('E', 12), ('F', 10)):
    ws.column_dimensions[col].width = width
ws.sheet_properties.pageSetUpPr.fitToPage = True  # one page wide when printed
ws.page_setup.fitToWidth = 1
ws.page_setup.fitToHeight = 0
wb.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'orders.xlsx'))
