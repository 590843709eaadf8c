// The .xls side of the workbook reader: the compound file's "Workbook"
// (BIFF8) or "Book" (BIFF5) stream, its globals read once at open (sheets,
// shared strings, formats, date system, code page), each sheet walked from
// its BOF record when asked for. Only the shared strings are held; a sheet's
// rows go to the caller as they come. Cells give what Excel shows: a
// formula's cached result, booleans and errors as such, numbers in a date
// format as dates, with the texts of the .xlsx reader.

#include "files/uCellText.h"
#include "files/uCompoundFile.h"
#include "files/uSharedStrings.h"
#include "files/uWorkbookReader.h"

#include <QStringDecoder>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Record types of the BIFF stream that the reader acts on; records of any other type are passed
// over.
enum : uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kDbCell = 0x00D7,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormula4 = 0x0406, // BIFF4's number, still written by some BIFF5 writers
    kFormat = 0x041E,
    kBof = 0x0809,
};

// Rows held back while cells of a row block may still come out of order.
constexpr size_t kPendingRows = 64;

// BIFF fields are little-endian and may lie at any offset; these read them from raw bytes.
uint16_t u16(const char* p) {
    return qFromLittleEndian<quint16>(p);
}
uint32_t u32(const char* p) {
    return qFromLittleEndian<quint32>(p);
}

QString recordDamaged(uint16_t type) {
    return WorkbookErrors::Damaged(
        QStringLiteral("记录 0x%1 不完整").arg(type, 4, 16, QLatin1Char('0')));
}

// Reads records from a position of the stream through a buffer big enough
// for the longest record.
class RecordReader {
public:
    // A record's 16-bit size limits it to 4 + 65535 bytes, so the 256 KiB buffer always holds a
    // whole record.
    explicit RecordReader(TCompoundStream& stream) : m_stream(stream), m_buffer(1 << 18) {}

    // Drops the buffered bytes, so the next read starts at pos in the stream.
    void Seek(qint64 pos) {
        m_pos = pos;
        m_begin = m_end = 0;
    }

    enum Result { Ok, End, Broken };

    // The next record; body stays valid until the next call.
    Result Next(uint16_t& type, const char*& body, uint16_t& size) {
        // End only when no byte is left and no read failed; a header cut short after one to three
        // bytes is Broken.
        if (!ensure(4))
            return m_begin == m_end && !m_failed ? End : Broken;
        type = u16(&m_buffer[m_begin]);
        size = u16(&m_buffer[m_begin + 2]);
        if (!ensure(4 + size_t(size)))
            return Broken;
        body = &m_buffer[m_begin + 4];
        m_begin += 4 + size_t(size);
        return Ok;
    }

    // The next record with the CONTINUE records that follow it, joined;
    // starts holds where each CONTINUE's body begins.
    Result NextJoined(uint16_t& type, std::string& data, std::vector<size_t>& starts) {
        const char* body = nullptr;
        uint16_t size = 0;
        const Result r = Next(type, body, size);
        if (r != Ok)
            return r;
        data.assign(body, size);
        starts.clear();
        // Peeks at the next header without consuming it and joins each following CONTINUE record.
        // Example: a 100-byte record followed by a 50-byte CONTINUE gives data of 150 bytes and
        // starts {100}.
        while (ensure(4) && u16(&m_buffer[m_begin]) == kContinue) {
            uint16_t t = 0;
            if (Next(t, body, size) != Ok)
                return Broken;
            starts.push_back(data.size());
            data.append(body, size);
        }
        // The peek also stops on a failed read; m_failed tells that apart from the stream's end.
        return m_failed ? Broken : Ok;
    }

private:
    bool ensure(size_t n) {
        if (m_end - m_begin >= n)
            return true;
        // Moves the unread bytes to the front before refilling, so a record is always contiguous
        // in the buffer.
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
        while (m_end < n) {
            // Reads as much as fits until n bytes are buffered. A read of 0 means the stream
            // ended; a negative one marks a failure.
            const qint64 got =
                m_stream.Read(m_pos, m_buffer.data() + m_end, qint64(m_buffer.size() - m_end));
            if (got < 0)
                m_failed = true;
            if (got <= 0)
                return false;
            m_pos += got;
            m_end += size_t(got);
        }
        return true;
    }

    TCompoundStream& m_stream;
    std::vector<char> m_buffer;
    qint64 m_pos = 0;
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_failed = false;
};

// 8-bit strings of BIFF5 in the workbook's code page.
class CodePage {
public:
    // Resets to no decoder; Decode then falls back to Latin-1.
    void Set(int codePage) {
        m_decoder = QStringDecoder();
        if (codePage == 1200 || codePage == 367 || codePage == 0)
            return; // Latin-1 covers these bytes
        static const std::map<int, const char*> names = {
            {932, "Shift_JIS"},   {936, "GBK"},         {949, "windows-949"},    {950, "Big5"},
            {10000, "macintosh"}, {32768, "macintosh"}, {32769, "windows-1252"},
        };
        const auto it = names.find(codePage);
        // Numbers without a table entry become "windows-N", for example 1251 becomes
        // "windows-1251". When Qt knows no such codec, windows-1252 is used instead.
        const QByteArray name =
            it != names.end() ? QByteArray(it->second) : "windows-" + QByteArray::number(codePage);
        m_decoder = QStringDecoder(name.constData(), QStringDecoder::Flag::Stateless);
        if (!m_decoder.isValid())
            m_decoder = QStringDecoder("windows-1252", QStringDecoder::Flag::Stateless);
    }
    QString Decode(const char* data, size_t size) {
        if (!m_decoder.isValid())
            return QString::fromLatin1(data, qsizetype(size));
        return m_decoder.decode(QByteArrayView(data, qsizetype(size)));
    }

private:
    QStringDecoder m_decoder;
};

// A record's bytes with the CONTINUE bodies that carry on its strings: where
// the characters of a string cross into the next body, that body starts with
// a fresh compression flag.
class Pieces {
public:
    // Without starts the data is one body, and nextStart gives its end.
    Pieces(const char* data, size_t size, const std::vector<size_t>* starts = nullptr)
        : m_data(data), m_size(size), m_starts(starts) {}

    size_t Left() const { return m_size - m_pos; }
    bool Skip(size_t n) {
        if (n > Left())
            return false;
        m_pos += n;
        return true;
    }
    bool U8(uint8_t& v) {
        if (Left() < 1)
            return false;
        v = uint8_t(m_data[m_pos++]);
        return true;
    }
    bool U16(uint16_t& v) {
        if (Left() < 2)
            return false;
        v = u16(m_data + m_pos);
        m_pos += 2;
        return true;
    }
    bool U32(uint32_t& v) {
        if (Left() < 4)
            return false;
        v = u32(m_data + m_pos);
        m_pos += 4;
        return true;
    }

    // A BIFF8 string of count characters after its flags byte: the rich-text
    // and phonetic runs it announces are skipped.
    bool Unicode(size_t count, uint8_t flags, QString& out) {
        uint16_t runs = 0;
        uint32_t extra = 0;
        // Flag 0x08 announces a count of 4-byte rich-text runs and 0x04 a byte size of phonetic
        // data; both follow the characters and are skipped after them.
        if ((flags & 0x08) && !U16(runs))
            return false;
        if ((flags & 0x04) && !U32(extra))
            return false;
        out.clear();
        bool wide = flags & 0x01;
        while (count > 0) {
            // room is the number of bytes left in the current body before the next CONTINUE
            // begins.
            size_t room = nextStart() - m_pos;
            if (room == 0) {
                // A new CONTINUE body: its first byte is the flag for the rest.
                uint8_t f = 0;
                if (!U8(f))
                    return false;
                wide = f & 0x01;
                continue;
            }
            // Wide characters take two bytes each. Example: 5 bytes of room hold 2 wide
            // characters; the 1 byte left then gives n == 0, and the string is refused.
            const size_t n = std::min(count, wide ? room / 2 : room);
            if (n == 0)
                return false; // half a character before the body ends
            if (wide) {
                const qsizetype at = out.size();
                out.resize(at + qsizetype(n));
                // Copies n UTF-16 units straight from their little-endian bytes into the string.
                qFromLittleEndian<char16_t>(m_data + m_pos, qsizetype(n), out.data() + at);
                m_pos += 2 * n;
            } else {
                // Compressed characters are the low bytes of UTF-16 units, so reading them as
                // Latin-1 gives the right characters.
                out.append(QLatin1StringView(m_data + m_pos, qsizetype(n)));
                m_pos += n;
            }
            count -= n;
        }
        return Skip(4 * size_t(runs)) && Skip(extra);
    }

    // XLUnicodeString and its short form: the count, a flags byte, the characters.
    bool Unicode16(QString& out) {
        uint16_t count = 0;
        uint8_t flags = 0;
        return U16(count) && U8(flags) && Unicode(count, flags, out);
    }
    bool Unicode8(QString& out) {
        uint8_t count = 0;
        uint8_t flags = 0;
        return U8(count) && U8(flags) && Unicode(count, flags, out);
    }
    // BIFF5: a byte count and the bytes in the code page.
    bool Bytes(size_t count, CodePage& codePage, QString& out) {
        if (count > Left())
            return false;
        out = codePage.Decode(m_data + m_pos, count);
        m_pos += count;
        return true;
    }

private:
    // Where the body holding the position ends (the position itself when a
    // body starts there); positions only grow, so the search goes on from
    // the last one.
    size_t nextStart() {
        if (!m_starts)
            return m_size;
        // Moves past starts below the position. A start equal to the position is kept, so room
        // becomes 0 exactly where a new body begins.
        while (m_next < m_starts->size() && (*m_starts)[m_next] < m_pos)
            ++m_next;
        return m_next < m_starts->size() ? (*m_starts)[m_next] : m_size;
    }

    const char* m_data;
    size_t m_size;
    const std::vector<size_t>* m_starts;
    size_t m_next = 0;
    size_t m_pos = 0;
};

// Bit 1 set: the upper 30 bits are a signed integer. Otherwise they are the high 30 bits of a
// double whose low 34 bits are zero. Bit 0 divides by 100. Example: (1234 << 2) | 3 gives 1234,
// then 12.34.
double rkValue(uint32_t rk) {
    double v = 0;
    if (rk & 2) {
        v = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return rk & 1 ? v / 100 : v;
}

// Any code not listed reads as #N/A.
QString errorText(uint8_t code) {
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2B:
        return QStringLiteral("#GETTING_DATA");
    default:
        return QStringLiteral("#N/A");
    }
}

// Holds the globals read by Open; each ReadRows starts a fresh SheetWalk at the sheet's BOF
// position.
class XlsSource : public IWorkbookSource {
public:
    explicit XlsSource(const TWorkbookLimits& limits) : m_limits(limits) {}

    bool Open(const QString& path, QString* error) {
        QString reason;
        if (!m_file.Open(path, &reason)) {
            *error = m_file.IsOpen() ? WorkbookErrors::Damaged(reason)
                                     : WorkbookErrors::CannotOpen(reason);
            return false;
        }
        const QStringList streams = m_file.RootStreams();
        const auto has = [&](const char* name) {
            return streams.contains(QLatin1String(name), Qt::CaseInsensitive);
        };
        // "Workbook" is preferred when both streams are there.
        const char* name = has("Workbook") ? "Workbook" : has("Book") ? "Book" : nullptr;
        if (!name) {
            // A password-protected .xlsx is a compound file holding the package encrypted.
            *error = has("EncryptedPackage") ? WorkbookErrors::Encrypted()
                                             : WorkbookErrors::NotWorkbook();
            return false;
        }
        m_stream = m_file.OpenStream(QLatin1String(name), &reason);
        if (!m_stream) {
            *error = WorkbookErrors::Damaged(reason);
            return false;
        }
        // The stream's name is a hint for the BIFF version when the BOF record's version field
        // does not settle it.
        return readGlobals(std::strcmp(name, "Workbook") == 0, error);
    }

    QStringList SheetNames() const override { return m_sheetNames; }

    bool ReadRows(int sheet, const TRowVisitor& visit, QString* error) override {
        if (sheet < 0 || sheet >= m_sheetNames.size()) {
            *error = WorkbookErrors::NoSuchSheet();
            return false;
        }
        SheetWalk walk(*this, visit);
        return walk.Run(m_sheetPos[size_t(sheet)], error);
    }

private:
    bool readGlobals(bool workbookStream, QString* error) {
        RecordReader records(*m_stream);
        uint16_t type = 0;
        std::string data;
        std::vector<size_t> starts;
        // The stream must begin with a BOF record with at least its version and substream fields.
        if (records.NextJoined(type, data, starts) != RecordReader::Ok || type != kBof ||
            data.size() < 4) {
            *error = WorkbookErrors::Damaged(QStringLiteral("缺少工作簿开始记录"));
            return false;
        }
        const uint16_t version = u16(data.data());
        // 0x0600 means BIFF8 and 0x0500 BIFF5; any other version goes by the stream's name.
        m_biff8 = version == 0x0600 || (version != 0x0500 && workbookStream);
        // A first substream of any other type is refused as damaged.
        if (u16(data.data() + 2) != 0x0005) {
            *error = WorkbookErrors::Damaged(QStringLiteral("缺少工作簿全局信息"));
            return false;
        }
        struct RawSheet {
            uint32_t Pos;
            std::string Name; // BIFF5: in the code page, decoded once it is known
            QString Unicode;
        };
        std::vector<RawSheet> sheets;
        std::map<int, std::string> rawFormats;
        std::map<int, QString> formats;
        std::vector<int> xfFormats;
        // Globals are read up to their EOF record; a stream that ends first is damaged.
        for (;;) {
            const RecordReader::Result r = records.NextJoined(type, data, starts);
            if (r != RecordReader::Ok) {
                *error = WorkbookErrors::Damaged(QStringLiteral("工作簿全局信息不完整"));
                return false;
            }
            Pieces in(data.data(), data.size(), &starts);
            bool ok = true;
            switch (type) {
            // A FILEPASS record in the globals means the workbook is encrypted; nothing after it
            // is read.
            case kFilePass:
                *error = WorkbookErrors::Encrypted();
                return false;
            case kCodePage: {
                uint16_t cp = 0;
                ok = in.U16(cp);
                m_codePage.Set(cp);
                break;
            }
            case kDateMode: {
                uint16_t mode = 0;
                ok = in.U16(mode);
                m_date1904 = mode == 1;
                break;
            }
            case kBoundSheet: {
                uint32_t pos = 0;
                uint8_t state = 0, kind = 0;
                ok = in.U32(pos) && in.U8(state) && in.U8(kind);
                // BIFF5 names are kept as raw bytes because the CODEPAGE record may come after
                // them; they are decoded after the loop.
                RawSheet s{pos, {}, {}};
                if (ok && m_biff8) {
                    ok = in.Unicode8(s.Unicode);
                } else if (ok) {
                    uint8_t n = 0;
                    ok = in.U8(n) && n <= in.Left();
                    if (ok)
                        s.Name.assign(data.data() + (data.size() - in.Left()), n);
                }
                if (ok && kind == 0) // worksheets; charts, macros and modules hold no cells
                    sheets.push_back(std::move(s));
                break;
            }
            case kFormat: {
                uint16_t id = 0;
                ok = in.U16(id);
                if (ok && m_biff8) {
                    ok = in.Unicode16(formats[id]);
                } else if (ok) {
                    uint8_t n = 0;
                    ok = in.U8(n) && n <= in.Left();
                    if (ok)
                        rawFormats[id].assign(data.data() + (data.size() - in.Left()), n);
                }
                break;
            }
            case kXf: {
                uint16_t font = 0, format = 0;
                ok = in.U16(font) && in.U16(format);
                // XF records form the list that the xf number of each cell indexes; only the
                // format id is needed from each.
                xfFormats.push_back(format);
                break;
            }
            case kSst:
                if (!readStrings(in, error))
                    return false;
                break;
            default:
                break;
            }
            if (!ok) {
                *error = recordDamaged(type);
                return false;
            }
            if (type == kEof)
                break;
        }
        // BIFF5 format codes are decoded only now that the code page is known.
        for (auto& [id, raw] : rawFormats)
            formats[id] = m_codePage.Decode(raw.data(), raw.size());
        std::map<int, TDateKind> custom;
        for (const auto& [id, code] : formats)
            custom[id] = FormatCodeDateKind(code);
        m_xfKinds.reserve(xfFormats.size());
        for (int id : xfFormats) {
            const auto it = custom.find(id);
            m_xfKinds.push_back(it != custom.end() ? it->second : BuiltinFormatDateKind(id));
        }
        for (RawSheet& s : sheets) {
            // Sheet positions are checked against the stream size once here, before any walk seeks
            // to them.
            if (qint64(s.Pos) >= m_stream->Size()) {
                *error = WorkbookErrors::Damaged(QStringLiteral("工作表位置超出数据流"));
                return false;
            }
            m_sheetNames << (m_biff8 ? s.Unicode : m_codePage.Decode(s.Name.data(), s.Name.size()));
            m_sheetPos.push_back(s.Pos);
        }
        return true;
    }

    // SST begins with the total count of string uses, then the count of unique strings.
    bool readStrings(Pieces& in, QString* error) {
        uint32_t total = 0, unique = 0;
        if (!in.U32(total) || !in.U32(unique)) {
            *error = recordDamaged(kSst);
            return false;
        }
        QString text;
        // The declared count is not trusted: the strings end with the bytes.
        for (uint32_t i = 0; i < unique && in.Left() > 0; ++i) {
            if (!in.Unicode16(text)) {
                *error = WorkbookErrors::Damaged(QStringLiteral("共享字符串表不完整"));
                return false;
            }
            m_strings.Add(text);
            // Checked after each string, so loading stops as soon as the held strings pass the
            // limit.
            if (m_strings.MemoryBytes() > m_limits.StringMemoryBytes) {
                *error = WorkbookErrors::TooLarge();
                return false;
            }
        }
        // Trims spare capacity once all strings are in, since they are kept for the workbook's
        // lifetime.
        m_strings.Squeeze();
        return true;
    }

    // One walk over a sheet's records, from its BOF to the matching EOF.
    class SheetWalk {
    public:
        SheetWalk(XlsSource& book, const TRowVisitor& visit) : m_book(book), m_visit(visit) {}

        // Each walk has its own RecordReader, so separate calls to ReadRows do not disturb one
        // another.
        bool Run(uint32_t pos, QString* error) {
            RecordReader records(*m_book.m_stream);
            records.Seek(pos);
            uint16_t type = 0;
            const char* body = nullptr;
            uint16_t size = 0;
            if (records.Next(type, body, size) != RecordReader::Ok || type != kBof) {
                *error = WorkbookErrors::Damaged(QStringLiteral("工作表位置无效"));
                return false;
            }
            int depth = 1; // charts inside a sheet come as BOF .. EOF of their own
            std::string joined;
            std::vector<size_t> starts;
            for (;;) {
                // After a formula whose result is text, the next record is read joined, because a
                // STRING record may be continued.
                const RecordReader::Result r = m_pendingString
                                                   ? records.NextJoined(type, joined, starts)
                                                   : records.Next(type, body, size);
                if (r != RecordReader::Ok) {
                    *error = WorkbookErrors::Damaged(QStringLiteral("工作表不完整"));
                    return false;
                }
                if (m_pendingString) {
                    body = joined.data();
                    // record takes a 16-bit size, so the joined length is capped for it; a STRING
                    // record uses the whole joined data below.
                    size = uint16_t(std::min<size_t>(joined.size(), 0xFFFF));
                }
                // A nested BOF opens an embedded substream whose records are skipped until its own
                // EOF.
                if (type == kBof) {
                    ++depth;
                    continue;
                }
                if (type == kEof) {
                    if (--depth > 0)
                        continue;
                    // The sheet's EOF hands out every row still held.
                    return flush(std::numeric_limits<int>::max(), error);
                }
                // Records inside embedded substreams are skipped.
                if (depth != 1)
                    continue;
                if (type == kString && m_pendingString) {
                    Pieces in(joined.data(), joined.size(), &starts);
                    if (!formulaString(in, error))
                        return false;
                    if (m_stopped)
                        return true;
                    continue;
                }
                if (!record(type, body, size, error))
                    return false;
                if (m_stopped)
                    return true;
            }
        }

    private:
        // Turns one cell record into a cell and passes it to put; records that carry no cell are
        // ignored.
        bool record(uint16_t type, const char* body, uint16_t size, QString* error) {
            Pieces in(body, size);
            uint16_t row = 0, column = 0, xf = 0;
            const auto head = [&] { return in.U16(row) && in.U16(column) && in.U16(xf); };
            TWorkbookCell cell;
            switch (type) {
            case kNumber: {
                // The IEEE double follows the 6-byte row, column and xf head.
                if (!head() || in.Left() < 8)
                    return broken(type, error);
                double v = 0;
                std::memcpy(&v, body + 6, sizeof v);
                number(v, xf, cell);
                break;
            }
            case kRk: {
                uint32_t rk = 0;
                if (!head() || !in.U32(rk))
                    return broken(type, error);
                number(rkValue(rk), xf, cell);
                break;
            }
            case kMulRk: {
                if (size < 6 || !in.U16(row) || !in.U16(column))
                    return broken(type, error);
                m_pendingString = false;
                // After row and first column come 6-byte xf and RK pairs for successive columns,
                // and 2 trailing bytes. Example: size 18 gives (18 - 6) / 6 = 2 cells, at column
                // and column + 1.
                const int count = (size - 6) / 6;
                for (int i = 0; i < count; ++i) {
                    uint32_t rk = 0;
                    in.U16(xf);
                    in.U32(rk);
                    TWorkbookCell c;
                    number(rkValue(rk), xf, c);
                    if (!put(row, column + i, std::move(c), error))
                        return false;
                }
                return true;
            }
            case kLabel:
            case kRString: {
                if (!head())
                    return broken(type, error);
                cell.Kind = TCellKind::Text;
                if (m_book.m_biff8) {
                    if (!in.Unicode16(cell.Text))
                        return broken(type, error);
                } else {
                    uint16_t n = 0;
                    if (!in.U16(n) || !in.Bytes(n, m_book.m_codePage, cell.Text))
                        return broken(type, error);
                }
                break;
            }
            case kLabelSst: {
                uint32_t index = 0;
                if (!head() || !in.U32(index))
                    return broken(type, error);
                // Only strings actually loaded from the SST can be referred to; a larger index
                // means damage.
                if (index >= m_book.m_strings.size()) {
                    *error = WorkbookErrors::Damaged(QStringLiteral("共享字符串"));
                    return false;
                }
                cell.Kind = TCellKind::Text;
                cell.Text = m_book.m_strings.At(index);
                break;
            }
            case kBoolErr: {
                uint8_t value = 0, isError = 0;
                if (!head() || !in.U8(value) || !in.U8(isError))
                    return broken(type, error);
                if (isError)
                    errorCell(value, cell);
                else
                    boolCell(value, cell);
                break;
            }
            case kFormula:
            case kFormula4: {
                if (!head() || in.Left() < 8)
                    return broken(type, error);
                const char* result = body + 6;
                m_pendingString = false;
                // The 8-byte result is a double unless its last two bytes are FFFF; in that case
                // its first byte gives the kind of result.
                if (u16(result + 6) != 0xFFFF) {
                    double v = 0;
                    std::memcpy(&v, result, sizeof v);
                    number(v, xf, cell);
                    break;
                }
                switch (uint8_t(result[0])) {
                case 0: // the text follows in a STRING record
                    // The cell is remembered, and Run gets its text from the STRING record that
                    // follows.
                    m_pendingString = true;
                    m_stringRow = row;
                    m_stringColumn = column;
                    return true;
                case 1:
                    boolCell(uint8_t(result[2]), cell);
                    break;
                case 2:
                    errorCell(uint8_t(result[2]), cell);
                    break;
                default: // an empty text
                    return true;
                }
                break;
            }
            case kDbCell:
                // The end of a row block: its rows are complete.
                return flush(std::numeric_limits<int>::max(), error);
            default:
                return true;
            }
            // Any cell record that reaches here ends the wait for a STRING record.
            m_pendingString = false;
            return put(row, column, std::move(cell), error);
        }

        bool formulaString(Pieces& in, QString* error) {
            m_pendingString = false;
            TWorkbookCell cell;
            cell.Kind = TCellKind::Text;
            bool ok = false;
            if (m_book.m_biff8) {
                ok = in.Unicode16(cell.Text);
            } else {
                uint16_t n = 0;
                ok = in.U16(n) && in.Bytes(n, m_book.m_codePage, cell.Text);
            }
            if (!ok)
                return broken(kString, error);
            // As the .xlsx reader: a formula that gives an empty text leaves the cell empty.
            if (cell.Text.isEmpty())
                return true;
            return put(m_stringRow, m_stringColumn, std::move(cell), error);
        }

        void number(double v, uint16_t xf, TWorkbookCell& cell) {
            // NaN and infinity become the #NUM! error cell (code 0x24 in errorText).
            if (!std::isfinite(v))
                return errorCell(0x24, cell);
            const std::vector<TDateKind>& kinds = m_book.m_xfKinds;
            // An xf outside the table reads as a plain number.
            const TDateKind dateKind = xf < kinds.size() ? kinds[xf] : TDateKind::None;
            if (dateKind != TDateKind::None) {
                // 1904-based values are shifted by kDate1904Offset, so Value is always in the 1900
                // system. When FormatSerialDate gives no text, the value is shown as a plain
                // number instead.
                const double serial = v + (m_book.m_date1904 ? kDate1904Offset : 0);
                if (const auto text = FormatSerialDate(serial, dateKind)) {
                    cell.Kind = TCellKind::Date;
                    cell.Text = *text;
                    cell.Value = serial;
                    return;
                }
            }
            cell.Kind = TCellKind::Number;
            cell.Text = FormatNumberText(v);
            cell.Value = v;
        }
        static void boolCell(uint8_t value, TWorkbookCell& cell) {
            cell.Kind = TCellKind::Boolean;
            cell.Value = value ? 1 : 0;
            cell.Text = value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        }
        static void errorCell(uint8_t code, TWorkbookCell& cell) {
            cell.Kind = TCellKind::Error;
            cell.Text = errorText(code);
        }

        bool broken(uint16_t type, QString* error) {
            *error = recordDamaged(type);
            return false;
        }

        bool put(int row, int column, TWorkbookCell&& cell, QString* error) {
            // Rows already handed out cannot take more cells; a cell for such a row means the
            // records are out of order.
            if (row <= m_lastVisited) {
                *error = WorkbookErrors::Damaged(
                    QStringLiteral("第%1行的单元格记录顺序错乱").arg(row + 1));
                return false;
            }
            // At most kPendingRows rows are held. When a cell opens a new row at that limit, the
            // rows below it are handed out first. Example: with 64 rows held, a cell for row 100
            // flushes every held row below 100.
            if (m_pending.size() >= kPendingRows && m_pending.find(row) == m_pending.end() &&
                !flush(row, error))
                return false;
            m_pending[row].emplace_back(column, std::move(cell));
            return true;
        }

        // Hands out the held rows below row, in order.
        bool flush(int below, QString* error) {
            (void)error;
            // m_pending is ordered by row, so its first node is always the lowest held row.
            while (!m_pending.empty() && m_pending.begin()->first < below) {
                auto node = m_pending.extract(m_pending.begin());
                // Advanced even for a row with no text, so a late cell for it is still refused.
                m_lastVisited = node.key();
                int last = -1;
                for (const auto& [column, cell] : node.mapped())
                    if (!cell.Text.isEmpty())
                        last = std::max(last, column);
                // A row whose cells all have empty text is not visited.
                if (last < 0)
                    continue;
                m_row.Index = node.key();
                m_row.Cells.clear();
                // Cells run up to the last non-empty column; columns without a record stay empty,
                // and a later cell for the same column replaces an earlier one.
                m_row.Cells.resize(last + 1);
                for (auto& [column, cell] : node.mapped())
                    if (column <= last)
                        m_row.Cells[column] = std::move(cell);
                if (!m_visit(m_row)) {
                    // Stopping is no error: m_stopped makes Run return true without reading
                    // further records.
                    m_stopped = true;
                    return true;
                }
            }
            return true;
        }

        XlsSource& m_book;
        const TRowVisitor& m_visit;
        // Held rows keyed by row number, each holding its cells in the order their records came.
        std::map<int, std::vector<std::pair<int, TWorkbookCell>>> m_pending;
        TWorkbookRow m_row;
        int m_lastVisited = -1;
        bool m_stopped = false;
        bool m_pendingString = false;
        int m_stringRow = 0;
        int m_stringColumn = 0;
    };

    TWorkbookLimits m_limits;
    TCompoundFile m_file;
    std::unique_ptr<TCompoundStream> m_stream;
    bool m_biff8 = true;
    bool m_date1904 = false;
    CodePage m_codePage;
    TSharedStrings m_strings;
    std::vector<TDateKind> m_xfKinds;
    QStringList m_sheetNames;
    // Each entry is the stream position of the sheet at the same index in m_sheetNames.
    std::vector<uint32_t> m_sheetPos;
};

} // namespace

// Returns null with *error set when the file or its globals cannot be read.
std::unique_ptr<IWorkbookSource> OpenXlsSource(const QString& path, const TWorkbookLimits& limits,
                                               QString* error) {
    auto source = std::make_unique<XlsSource>(limits);
    if (!source->Open(path, error))
        return nullptr;
    return source;
}
