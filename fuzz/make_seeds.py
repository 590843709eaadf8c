#!/usr/bin/python3
# Seed inputs for the fuzz targets: small workbooks whose parts are stored
# (so that mutations reach the XML) and deflated, and text in each encoding.
import os, shutil, sys, zipfile

out = sys.argv[1]
data = sys.argv[2]
for d in ('xlsx', 'xls', 'text'):
    os.makedirs(os.path.join(out, d), exist_ok=True)

parts = {
    '[Content_Types].xml': '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
    '_rels/.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    'xl/workbook.xml': '<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<x:workbookPr date1904="0"/><x:sheets><x:sheet name="A" sheetId="1" r:id="rId1"/><x:sheet name="B" sheetId="2" r:id="rId2"/></x:sheets></x:workbook>',
    'xl/_rels/workbook.xml.rels': '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/s1.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/s2.xml"/>'
        '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
        '<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>',
    'xl/sharedStrings.xml': '<sst><si><t>name</t></si><si><r><t>a_x0041_</t></r><rPh><t>x</t></rPh></si></sst>',
    'xl/styles.xml': '<styleSheet><numFmts><numFmt numFmtId="164" formatCode="yyyy&quot;y&quot;m"/></numFmts>'
        '<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="21"/></cellXfs></styleSheet>',
    'xl/worksheets/s1.xml': '<worksheet><dimension ref="A1:D3"/><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c t="s"><v>1</v></c>'
        '<c r="C1" t="inlineStr"><is><t>in</t></is></c><c r="D1" t="b"><v>1</v></c></row>'
        '<row><c s="1"><v>45000</v></c><c s="2"><v>1.5</v></c><c s="3"><v>0.25</v></c><c t="e"><v>#N/A</v></c><c><v>13800138000</v></c></row>'
        '<row r="5"><c r="XFD5" t="str"><f>1</f><v>x</v></c></row></sheetData></worksheet>',
    'xl/worksheets/s2.xml': '<worksheet><sheetData><row r="1"><c r="A1"><v>0.30000000000000004</v></c></row></sheetData></worksheet>',
}
for name, method in (('stored.xlsx', zipfile.ZIP_STORED), ('deflated.xlsx', zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(os.path.join(out, 'xlsx', name), 'w', method) as z:
        for part, text in parts.items():
            z.writestr(part, text)

for f in os.listdir(data):
    if f.endswith('.xls'):
        shutil.copy(os.path.join(data, f), os.path.join(out, 'xls', f))

text = '手机号码\t姓名\r\n13800138000\t张三\n13900139000\t李四\r'
for name, raw in (('utf8.txt', text.encode('utf-8')),
                  ('utf8bom.txt', b'\xef\xbb\xbf' + text.encode('utf-8')),
                  ('utf16le.txt', b'\xff\xfe' + text.encode('utf-16-le')),
                  ('utf16be.txt', b'\xfe\xff' + text.encode('utf-16-be')),
                  ('gb18030.txt', text.encode('gb18030'))):
    open(os.path.join(out, 'text', name), 'wb').write(raw)
