#!/usr/bin/python3
# Makes the committed .xls fixtures (run once with Debian's python3-xlwt,
# python3-openpyxl and LibreOffice: /usr/bin/python3 make_xls.py). xlwt writes
# BIFF8; the password and encrypted-package files are patched from its output.
# The BIFF5 and shared-string books are laid out here record by record in a
# compound file of our own making (their streams go to the mini stream);
# LibreOffice computes the formula books and saves each as .xls and .xlsx.
# python3-xlrd read every book back when the tests' expected cells were
# written.
import struct
import xlwt
from xlwt import CompoundDoc

def kinds():
    wb = xlwt.Workbook(encoding='utf-8')
    ws = wb.add_sheet('客户')
    date = xlwt.easyxf(num_format_str='yyyy-mm-dd')
    datetime = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss')
    time = xlwt.easyxf(num_format_str='hh:mm:ss')
    rows = [
        ['手机号码', '姓名', '生日'],
        [13800138000, '张三', (45000, date)],
        ['13900139000', '李四', (45000.5, datetime)],
        [0.1 + 0.2, -3, (0.75, time)],
        [1e15, 123.456, (60, date)],
        [True, '', (61, date)],
        [' 13700137000 ', 'x', (59, date)],
        [(45000.999999, datetime), 12345678901234, 'end'],
    ]
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            if isinstance(v, tuple):
                ws.write(r, c, v[0], v[1])
            elif v != '':
                ws.write(r, c, v)
    ws.write(10, 4, 'far')
    second = wb.add_sheet('Second')
    second.write(0, 0, 'only')
    wb.add_sheet('Empty')
    return wb

def dates1904():
    wb = xlwt.Workbook()
    wb.dates_1904 = True
    ws = wb.add_sheet('D')
    ws.write(0, 0, 1, xlwt.easyxf(num_format_str='yyyy-mm-dd'))
    ws.write(1, 0, 43538, xlwt.easyxf(num_format_str='yyyy-mm-dd'))
    return wb

def sparse():
    # Six sheets, each declaring 65536 x 256 cells and holding two.
    wb = xlwt.Workbook()
    for i in range(6):
        ws = wb.add_sheet('S%d' % i)
        ws.write(0, 0, 'a')
        ws.write(65535, 255, 'z')
    return wb

def save_stream(path, stream):
    CompoundDoc.XlsDoc().save(path, stream)

kinds().save('kinds.xls')
dates1904().save('dates1904.xls')
sparse().save('sparse.xls')

# FILEPASS (0x002F) right after the first BOF marks the workbook as encrypted.
stream = kinds().get_biff_data()
bof_len = struct.unpack('<H', stream[2:4])[0]
filepass = struct.pack('<HHH', 0x002F, 2, 0)
save_stream('password.xls', stream[:4 + bof_len] + filepass + stream[4 + bof_len:])

# A password-protected .xlsx is a compound file holding an EncryptedPackage
# stream instead of a workbook: rename the stream in the directory entry.
save_stream('encrypted.xlsx.bin', kinds().get_biff_data())
data = bytearray(open('encrypted.xlsx.bin', 'rb').read())
old = 'Workbook'.encode('utf-16-le') + b'\0\0'
at = data.index(old)
new = 'EncryptedPackage'.encode('utf-16-le') + b'\0\0'
data[at:at + len(new)] = new
struct.pack_into('<H', data, at + 64, len(new))
open('encrypted.xlsx.bin', 'wb').write(bytes(data))

# ---- compound files written here: the BIFF5 and hand-laid BIFF8 books ----

END, FREE, FATSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD

def compound(streams):
    """A version 3 compound file; streams below 4096 bytes go to the mini stream."""
    sectors, fat = [], []
    def alloc(data):
        n = max(1, (len(data) + 511) // 512)
        start = len(sectors)
        for i in range(n):
            sectors.append(data[i * 512:(i + 1) * 512].ljust(512, b'\0'))
            fat.append(start + i + 1 if i < n - 1 else END)
        return start
    mini, minifat, entries = b'', [], []
    for name, data in streams:
        if len(data) < 4096:
            n = (len(data) + 63) // 64
            start = len(minifat)
            minifat += [start + i + 1 if i < n - 1 else END for i in range(n)]
            mini += data.ljust(n * 64, b'\0')
            entries.append((name, 2, start, len(data)))
        else:
            entries.append((name, 2, alloc(data), len(data)))
    root_start = alloc(mini) if mini else END
    minifat_start = alloc(struct.pack('<%dI' % len(minifat), *minifat)) if minifat else END
    def entry(name, kind, start, size, right, child):
        raw = name.encode('utf-16-le') + b'\0\0'
        return (raw.ljust(64, b'\0') + struct.pack('<HBB3I', len(raw), kind, 1, FREE, right, child)
                + b'\0' * 36 + struct.pack('<3I', start, size, 0))
    d = entry('Root Entry', 5, root_start, len(mini), FREE, 1 if entries else FREE)
    for i, e in enumerate(entries):
        d += entry(e[0], e[1], e[2], e[3], i + 2 if i + 1 < len(entries) else FREE, FREE)
    dir_start = alloc(d.ljust((len(d) + 511) // 512 * 512, b'\0'))
    nfat = 1
    while len(sectors) + nfat > nfat * 128:
        nfat += 1
    fat_start = len(sectors)
    fat += [FATSECT] * nfat
    fat += [FREE] * (nfat * 128 - len(fat))
    for i in range(nfat):
        sectors.append(struct.pack('<128I', *fat[i * 128:(i + 1) * 128]))
    difat = [fat_start + i for i in range(nfat)] + [FREE] * (109 - nfat)
    header = (b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\0' * 16 + struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6)
              + b'\0' * 10 + struct.pack('<IIIIIIII', nfat, dir_start, 0, 4096, minifat_start,
                                         len(minifat) and (len(minifat) * 4 + 511) // 512, END, 0)
              + struct.pack('<109I', *difat))
    return header + b''.join(sectors)

def rec(kind, body):
    return struct.pack('<HH', kind, len(body)) + body

def book_stream(version, globals_, sheets, codec):
    """BOF, globals, one BOUNDSHEET per (name, type, records) and the sheets."""
    def bof(dt):
        return rec(0x0809, struct.pack('<HHHH', version, dt, 0x0DBB, 0x07CC) +
                   (b'\0' * 8 if version == 0x0600 else b''))
    def boundsheet(pos, name, kind):
        if version == 0x0600:
            return rec(0x0085, struct.pack('<IBBBB', pos, 0, kind, len(name), 1) + name.encode('utf-16-le'))
        raw = name.encode(codec)
        return rec(0x0085, struct.pack('<IBBB', pos, 0, kind, len(raw)) + raw)
    head = bof(0x0005) + globals_
    size = len(head) + sum(len(boundsheet(0, n, k)) for n, k, _ in sheets) + 4
    bodies, positions = b'', []
    for n, k, records in sheets:
        positions.append(size + len(bodies))
        bodies += bof(0x0010 if k == 0 else 0x0020) + records + rec(0x000A, b'')
    return (head + b''.join(boundsheet(p, n, k) for p, (n, k, _) in zip(positions, sheets))
            + rec(0x000A, b'') + bodies)

def xfs(formats):
    """Fifteen style XFs, then one cell XF per format id (index 15 on)."""
    size = 20 if formats[0] == 'biff8' else 16
    out = b''
    for i, f in enumerate([0] * 15 + formats[1:]):
        out += rec(0x00E0, struct.pack('<HHH', 0, f, 0xFFF5 if i < 15 else 1) + b'\0' * (size - 6))
    return out

def cell(row, col, xf):
    return struct.pack('<HHH', row, col, xf)

def biff5():
    # Excel 95: a "Book" stream, 8-bit strings in the code page (GBK here).
    g = 'gbk'
    fmt = 'yyyy"年"m"月"d"日"'.encode(g)
    globals_ = (rec(0x0042, struct.pack('<H', 936)) +
                rec(0x0031, struct.pack('<HHHHHBBBB', 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + b'\x05Arial') * 4 +
                rec(0x041E, struct.pack('<HB', 164, len(fmt)) + fmt) +
                xfs(['biff5', 0, 14, 164]))
    def label(r, c, text):
        raw = text.encode(g)
        return rec(0x0204, cell(r, c, 15) + struct.pack('<H', len(raw)) + raw)
    name = b'Zhang San'
    rows = (label(0, 0, '手机号码') + label(0, 1, '姓名') + label(0, 2, '生日') +
            rec(0x0203, cell(1, 0, 15) + struct.pack('<d', 13800138000)) + label(1, 1, '张三') +
            rec(0x027E, cell(1, 2, 16) + struct.pack('<I', (45413 << 2) | 2)) +
            # a formula giving text: the text follows in a STRING record
            rec(0x0006, cell(2, 1, 15) + b'\0\0\0\0\0\0\xff\xff' + struct.pack('<HIH', 0, 0, 3) + b'\x1e\x01\x00') +
            rec(0x0207, struct.pack('<H', len(name)) + name) +
            rec(0x0203, cell(2, 2, 17) + struct.pack('<d', 45413)) +
            rec(0x0205, cell(3, 0, 15) + b'\x01\x00') + rec(0x0205, cell(3, 1, 15) + b'\x07\x01'))
    return book_stream(0x0500, globals_, [('客户', 0, rows), ('图表', 2, b''), ('第二页', 0, label(0, 0, '二'))], g)

def biff8_sst():
    # Shared strings crossing CONTINUE records: a compressed string carried on
    # uncompressed, a rich and phonetic string whose runs cross the boundary.
    s1 = 'a' * 20 + '中文' * 5
    s2 = '粗体'
    s3 = 'after'
    first = struct.pack('<II', 3, 3) + struct.pack('<HB', len(s1), 0) + s1[:20].encode('latin-1')
    cont1 = b'\x01' + s1[20:].encode('utf-16-le') + struct.pack('<HBHI', len(s2), 0x0D, 2, 6) + s2.encode('utf-16-le') + b'\0' * 4
    cont2 = b'\0' * 4 + b'\x09\x00\x01\x00\x01\x00' + struct.pack('<HB', len(s3), 0) + s3.encode('latin-1')
    sst = rec(0x00FC, first) + rec(0x003C, cont1) + rec(0x003C, cont2)
    globals_ = (rec(0x0042, struct.pack('<H', 1200)) +
                rec(0x0031, struct.pack('<HHHHHBBBB', 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + b'\x05\x00Arial') * 4 +
                xfs(['biff8', 0]) + sst)
    rows = b''.join(rec(0x00FD, cell(i, 0, 15) + struct.pack('<I', i)) for i in range(3))
    # A cell of row 0 after those of row 2, inside one row block.
    rows += rec(0x0203, cell(0, 1, 15) + struct.pack('<d', 1.5)) + rec(0x00D7, struct.pack('<I', 0))
    return book_stream(0x0600, globals_, [('Sheet1', 0, rows)], 'latin-1')

open('biff5.xls', 'wb').write(compound([('Book', biff5())]))
open('sst.xls', 'wb').write(compound([('Workbook', biff8_sst())]))

# ---- books LibreOffice writes both ways (it computes the formulas) ----------

def lo_books():
    import datetime, os, subprocess, tempfile, zipfile, openpyxl
    from openpyxl.utils.datetime import CALENDAR_MAC_1904
    tmp = tempfile.mkdtemp()
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = '公式'
    for r in range(1, 21):
        ws.cell(r, 1, r)
        ws.cell(r, 2, '=A%d*2' % r)  # filled down: a shared formula
    for r, f in enumerate(['=TEXT(13800138000,"0")', '=""', '=1=1', '=1>2', '=1/0', '=NA()',
                           '=DATE(2024,5,1)', '=REPT("长",5000)', '=A1&""', '=VLOOKUP(3,A1:B20,2,0)',
                           '=SQRT(-1)', '=A1/4'], 1):
        ws.cell(r, 3, f)
    ws['C7'].number_format = 'yyyy-mm-dd'
    ws['D1'] = '=SUM(A1:A3*2)'
    ws.formula_attributes['D1'] = {'t': 'array', 'ref': 'D1'}
    vs = wb.create_sheet('值')
    rows = [
        ['手机号码', '姓名', '生日', '备注'],
        [13800138000, '张三', datetime.date(2024, 5, 1), True],
        ['013900139000', '李四', datetime.datetime(2024, 5, 1, 8, 30), False],
        [0.1 + 0.2, -3, datetime.time(18, 0), 'RICH'],
        [1e15, 123.456, datetime.date(1900, 3, 1), '#N/A'],
        [12345678901234, 'a' * 9000, '长' * 5000, 'x' * 8000 + '中' * 300],
    ]
    for r, row in enumerate(rows, 1):
        for c, v in enumerate(row, 1):
            vs.cell(r, c, v)
    vs['D5'].data_type = 'e'
    vs['C2'].number_format = 'yyyy"年"m"月"d"日"'
    vs['C3'].number_format = 'yyyy-mm-dd hh:mm:ss'
    vs['C4'].number_format = 'hh:mm:ss'
    vs['C5'].number_format = 'yyyy-mm-dd'
    vs['B5'].number_format = '0.00'
    vs['A8'] = 'far'
    wb.create_sheet('空')
    src = os.path.join(tmp, 'formulas.xlsx')
    wb.save(src)
    # A rich string with a phonetic run, put in by hand.
    with zipfile.ZipFile(src) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    sheet = 'xl/worksheets/sheet2.xml'
    parts[sheet] = parts[sheet].replace(
        b'<is><t>RICH</t></is>',
        '<is><r><rPr><b/></rPr><t>粗</t></r><r><t>体</t></r><rPh sb="0" eb="1"><t>ふ</t></rPh></is>'.encode())
    with zipfile.ZipFile(src, 'w') as z:
        for n, b in parts.items():
            z.writestr(n, b)

    wb = openpyxl.Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.title = 'D'
    ws['A1'] = datetime.date(2024, 5, 1)
    ws['A1'].number_format = 'yyyy-mm-dd'
    ws['A2'] = '=A1+1'
    ws['A2'].number_format = 'yyyy-mm-dd'
    ws['A3'] = 5
    wb.save(os.path.join(tmp, 'lo1904.xlsx'))
    out = os.path.dirname(os.path.abspath(__file__))
    for name in ('formulas', 'lo1904'):
        for kind in ('xls', 'xlsx'):
            subprocess.run(['soffice', '--headless', '--convert-to', kind, '--outdir', os.path.join(tmp, kind),
                            os.path.join(tmp, name + '.xlsx')], check=True, capture_output=True)
            os.replace(os.path.join(tmp, kind, name + '.' + kind), os.path.join(out, name + '.' + kind))

lo_books()
