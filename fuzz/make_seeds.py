#!/usr/bin/python3
# Seed inputs for the fuzz targets: small workbooks whose parts are stored
# (so that mutations reach the XML) and deflated, text in each encoding, and
# gateway and location replies as the simulator writes them.
import os, shutil, sys, zipfile

out = sys.argv[1]
data = sys.argv[2]
for d in ('xlsx', 'xls', 'text', 'gateway', 'location'):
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
MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
RELS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
X15 = 'http://schemas.microsoft.com/office/spreadsheetml/2010/11/main'
# As Excel writes a 1904 workbook: extensions that reuse the main names.
excel = dict(parts)
excel['xl/workbook.xml'] = ('<workbook xmlns="%s" xmlns:r="%s" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
    'mc:Ignorable="x15" xmlns:x15="%s"><workbookPr date1904="1"/><mc:AlternateContent><mc:Choice Requires="x15">'
    '<x15ac:absPath xmlns:x15ac="http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac" url="C:\\"/></mc:Choice>'
    '</mc:AlternateContent><sheets><sheet name="A" sheetId="1" r:id="rId1"/><sheet name="B" sheetId="2" r:id="rId2"/></sheets>'
    '<extLst><ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}"><x15:workbookPr chartTrackingRefBase="1"/></ext></extLst>'
    '</workbook>') % (MAIN, RELS, X15)
excel['xl/styles.xml'] = ('<styleSheet xmlns="%s"><numFmts><numFmt numFmtId="164" formatCode="yyyy-m-d"/></numFmts>'
    '<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs>'
    '<dxfs><dxf><numFmt numFmtId="164" formatCode="0.00"/></dxf></dxfs></styleSheet>') % MAIN
# Strict spelling of the namespaces.
strict = dict(parts)
strict['xl/workbook.xml'] = ('<workbook xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main" '
    'xmlns:r="http://purl.oclc.org/ooxml/officeDocument/relationships"><workbookPr date1904="true"/>'
    '<sheets><sheet name="A" sheetId="1" r:id="rId1"/><sheet name="B" sheetId="2" r:id="rId2"/></sheets></workbook>')
# Nesting near and past the bound of the reader.
nested = dict(parts)
nested['xl/worksheets/s2.xml'] = ('<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c></row>' +
    '<u>' * 250 + '</u>' * 250 + '</sheetData><extLst><ext><x14:a xmlns:x14="urn:x">' +
    '<x14:a>' * 300 + '</x14:a>' * 300 + '</x14:a></ext></extLst></worksheet>')
for name, method, content in (('stored.xlsx', zipfile.ZIP_STORED, parts),
                              ('deflated.xlsx', zipfile.ZIP_DEFLATED, parts),
                              ('excel1904.xlsx', zipfile.ZIP_STORED, excel),
                              ('strict.xlsx', zipfile.ZIP_STORED, strict),
                              ('nested.xlsx', zipfile.ZIP_DEFLATED, nested)):
    with zipfile.ZipFile(os.path.join(out, 'xlsx', name), 'w', method) as z:
        for part, text in content.items():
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
# Lines at and past the bound fuzz_text sets (4096 characters).
open(os.path.join(out, 'text', 'longest.txt'), 'wb').write(b'1' * 4096 + b'\r\n2')
open(os.path.join(out, 'text', 'toolong.txt'), 'wb').write(b'ok\n' + '张'.encode('gb18030') * 4097)

# fuzz_gateway: operation, HTTP status (0: 200, 240: 404), Content-Type (index
# into the target's list: 0 none, 1 UTF-8, 2 GBK, 6 UTF-16LE), then the body.
LOGIN, BALANCE, SEND, SENDVAR, REPORT, REPLY, PASSWORD = range(7)
OK = '20240301093000,0'
balance = OK + '\r\n1001,5000,行业短信\r\n1002,300,营销短信'
gateway = {
    'login': (LOGIN, 0, 1, balance.encode()),
    'login-refused': (LOGIN, 0, 1, b'20240301093000,102'),
    'balance-gbk': (BALANCE, 0, 2, balance.encode('gbk')),
    'balance-utf16': (BALANCE, 0, 6, balance.encode('utf-16-le')),
    'balance-undeclared': (BALANCE, 0, 0, (OK + '\n1001,,短信,extra\r1002,7').encode()),
    'balance-500': (BALANCE, 240 + 3, 1, b'Internal Server Error'),
    'send': (SEND | 0x80, 0, 1, (OK + '\r\n1709251234567890').encode()),
    'send-refused': (SEND, 0, 1, b'20240301093000,104'),
    'send-garbage': (SEND, 0, 0, b'<html><body>Service Temporarily Unavailable</body></html>'),
    'sendvar': (SENDVAR, 0, 1, (OK + '\r\n1709251234567891').encode()),
    'sendvar-refused': (SENDVAR, 0, 1, b'20240301093000,107'),
    'report': (REPORT, 0, 1, (OK + '\r\n20240301,10,9,1,0\r\n20240302,5,5,,0\r\n2024-03-03,1,1,0,0').encode()),
    'report-refused': (REPORT, 0, 1, b'20240301093000,110'),
    'reply': (REPLY, 0, 1, (OK + '\r\n106900001,13800000001,20240301093000,收到\r\n'
                            '106900001,13900000002,202403011200,好的,谢谢').encode()),
    'reply-gbk': (REPLY, 0, 2, (OK + '\r\n106900001,13800000001,20240301093000,是').encode('gbk')),
    'password': (PASSWORD, 0, 1, OK.encode()),
    'password-refused': (PASSWORD, 0, 1, b'20240301093000,111'),
}
for name, (op, status, ctype, body) in gateway.items():
    open(os.path.join(out, 'gateway', name), 'wb').write(bytes((op, status, ctype)) + body)

# fuzz_location: HTTP status (index into the target's list: 0 is 200, 11 is
# 400, 12 is 404, 7 is 301), then the JSON body.
location = {
    'found': (0, '{"number":"13800001234","data":{"province":"北京","city":"北京","sp":"中国移动"}}'),
    'no-sp': (0, '{"data":{"province":"浙江","city":"杭州"}}'),
    'numbers': (0, '{"data":{"province":1,"city":2.5,"sp":true}}'),
    'not-object': (0, '{"data":["北京"]}'),
    'unknown': (12, '{"error":"unknown number"}'),
    'invalid': (11, '{"error":"invalid number"}'),
    'moved': (7, ''),
}
for name, (status, body) in location.items():
    open(os.path.join(out, 'location', name), 'wb').write(bytes((status,)) + body.encode())
