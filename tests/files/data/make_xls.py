#!/usr/bin/python3
# Makes the committed .xls fixtures (run once with Debian's python3-xlwt:
# /usr/bin/python3 make_xls.py). xlwt writes BIFF8; the password and
# encrypted-package files are patched from its output.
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
    # Six sheets, each declaring 65536 x 256 cells: FreeXL allocates them all.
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
