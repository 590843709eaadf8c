/*
 * Reads a text file line by line in chunks. Open checks the file, and detect picks the encoding
 * from a byte-order mark or, without one, by scanning the whole file for valid UTF-8 and falling
 * back to GB18030 through iconv. ReadLine scans the decoded buffer m_text from m_pos for a line
 * break and calls fill to decode another chunk when it finds none. fill keeps the bytes of a
 * character cut by the chunk's end in m_raw, so a character is decoded only once it is whole. An
 * error sets m_error, and ReadLine then returns false until the next Open clears it.
 */
#include "files/uVelkTextReader.h"

#include "core/uSystemError.h"

#include <QStringDecoder>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {
// 256 KiB: the read size both for the UTF-8 scan in detect and for each fill.
constexpr qint64 kChunk = 1 << 18;

// The operator is told why in words of ours; the system's go to the log.
QString openFailure(const QFile& file) {
    syserr::Log(file.fileName() + QStringLiteral(": ") + file.errorString());
    return syserr::CannotOpenText(syserr::ReadReason(file.fileName()));
}
QString readFailure(const QFile& file) {
    syserr::Log(file.fileName() + QStringLiteral(": ") + file.errorString());
    return syserr::CannotReadText(syserr::Reason(EIO));
}

// Length of the valid sequence at p (1..4), 0 when invalid, -1 when cut by end.
int utf8Sequence(const uchar* p, const uchar* end) {
    const uchar c = p[0];
    int len;
    uint32_t min;
    uint32_t cp;
    if (c < 0x80)
        return 1;
    // Lead bytes C0, C1 and F5 and above fall to the invalid branch, as do stray continuation
    // bytes (80..BF).
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < len; ++i) {
        // Continuation bytes that would lie past end give -1, so a caller can carry the sequence
        // to the next chunk instead of calling it invalid.
        if (p + i >= end)
            return -1;
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogate halves. For example, E0 80 80
    // builds cp 0, which is below the minimum 0x800 for three bytes, so the result is 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Bytes of data that form valid UTF-8 from the start; stops at the first
// invalid or cut sequence.
qsizetype validUtf8Prefix(const uchar* data, qsizetype size, bool* invalid) {
    const uchar* p = data;
    const uchar* end = data + size;
    *invalid = false;
    while (p < end) {
        // Fast path: when none of eight bytes has its high bit set, all are ASCII and are skipped
        // in one step. Otherwise only the sequence at p is checked before trying the fast path
        // again.
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const int n = utf8Sequence(p, end);
        if (n <= 0) {
            *invalid = n == 0;
            break;
        }
        p += n;
    }
    return p - data;
}
} // namespace

// Bytes at the end of data that begin a character the next chunk completes.
static qsizetype cutTail(const QByteArray& data, TTextEncoding encoding) {
    const qsizetype size = data.size();
    if (encoding == TTextEncoding::Utf16LE || encoding == TTextEncoding::Utf16BE) {
        // For UTF-16, an odd last byte is held back, and so is the last whole code unit when it is
        // a high surrogate whose pair has not come yet. Example: 7 bytes little-endian whose bytes
        // 4-5 hold D83D give a tail of 1 + 2 = 3.
        qsizetype tail = size % 2;
        if (size - tail >= 2) {
            const uchar* u = reinterpret_cast<const uchar*>(data.constData()) + size - tail - 2;
            const char16_t last = encoding == TTextEncoding::Utf16LE ? char16_t(u[0] | u[1] << 8)
                                                                     : char16_t(u[0] << 8 | u[1]);
            if (QChar::isHighSurrogate(last))
                tail += 2;
        }
        return tail;
    }
    // For UTF-8, walk back over up to three continuation bytes to the lead byte. If that lead
    // announces more bytes than are present, those k bytes wait. Example: data ending E4 B8 has
    // continuation B8 at k=1 and lead E4 at k=2, which needs 3, so the tail is 2. An ASCII byte
    // found first gives 0.
    for (qsizetype k = 1; k <= 3 && k <= size; ++k) {
        const uchar b = uchar(data[size - k]);
        if ((b & 0xC0) == 0x80)
            continue;
        if (b < 0xC0)
            return 0;
        const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        return need > k ? k : 0;
    }
    return 0;
}

bool IsValidUtf8(QByteArrayView bytes, bool allowCutEnd) {
    bool invalid = false;
    const qsizetype ok =
        validUtf8Prefix(reinterpret_cast<const uchar*>(bytes.data()), bytes.size(), &invalid);
    // With allowCutEnd, a prefix that stopped only at a cut sequence (invalid still false) counts
    // as valid.
    return ok == bytes.size() || (allowCutEnd && !invalid);
}

// Owns the iconv handle so that it is closed when Close resets m_iconv or the reader is destroyed.
struct TVelkTextReader::Iconv {
    iconv_t cd = iconv_t(-1);
    ~Iconv() {
        if (cd != iconv_t(-1))
            iconv_close(cd);
    }
};

TVelkTextReader::TVelkTextReader(const QString& fileName) : m_fileName(fileName) {}
TVelkTextReader::~TVelkTextReader() = default;

QString TVelkTextReader::LineTooLongText(qsizetype characters) {
    return QStringLiteral("文件中有一行超过%1个字符，不是可读取的文本文件").arg(characters);
}

bool TVelkTextReader::fail(const QString& error) {
    m_error = error;
    return false;
}

bool TVelkTextReader::Open() {
    // A second call neither reopens the file nor moves the reading position.
    if (m_open)
        return true;
    m_error.clear();
    m_file.setFileName(m_fileName);
    if (!m_file.open(QIODevice::ReadOnly))
        return fail(openFailure(m_file));
    // detect has already set m_error; closing here leaves the reader not open.
    if (!detect()) {
        m_file.close();
        return false;
    }
    m_open = true;
    m_eof = false;
    m_raw.clear();
    m_text.clear();
    m_pos = 0;
    return true;
}

// Chooses the encoding and leaves the file at the first byte of text.
bool TVelkTextReader::detect() {
    // Three bytes cover the longest mark tested below.
    const QByteArray head = m_file.read(3);
    if (head.size() < 0 || (head.isEmpty() && m_file.error() != QFile::NoError))
        return fail(readFailure(m_file));
    qint64 start = 0;
    if (head.startsWith("\xFF\xFE")) {
        m_encoding = TTextEncoding::Utf16LE, start = 2;
    } else if (head.startsWith("\xFE\xFF")) {
        m_encoding = TTextEncoding::Utf16BE, start = 2;
    } else if (head.startsWith("\xEF\xBB\xBF")) {
        m_encoding = TTextEncoding::Utf8Bom, start = 3;
    } else {
        // Valid UTF-8 all through, or the Windows code page.
        if (!m_file.seek(0))
            return fail(readFailure(m_file));
        QByteArray carry;
        bool valid = true;
        // The whole file is read once here, before any line is handed out. A single invalid
        // sequence anywhere makes it GB18030, while a sequence cut by the file's end still counts
        // as UTF-8.
        for (;;) {
            const QByteArray chunk = m_file.read(kChunk);
            if (chunk.isEmpty() && m_file.error() != QFile::NoError)
                return fail(readFailure(m_file));
            const QByteArray bytes = carry + chunk;
            bool invalid = false;
            const qsizetype ok = validUtf8Prefix(reinterpret_cast<const uchar*>(bytes.constData()),
                                                 bytes.size(), &invalid);
            if (invalid) {
                valid = false;
                break;
            }
            carry = bytes.mid(ok); // a sequence cut by the chunk's end
            if (chunk.isEmpty())
                break; // a sequence cut by the file's end still counts as UTF-8
        }
        m_encoding = valid ? TTextEncoding::Utf8 : TTextEncoding::Gb18030;
    }
    // Back to the first byte of text: past the mark, or to 0 after the UTF-8 scan.
    if (!m_file.seek(start))
        return fail(readFailure(m_file));
    if (m_encoding == TTextEncoding::Gb18030) {
        m_iconv = std::make_unique<Iconv>();
        // iconv writes UTF-16 in the host's byte order, so fill can let it write straight into
        // QString's storage.
        m_iconv->cd = iconv_open(
            QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE", "GB18030");
        if (m_iconv->cd == iconv_t(-1)) {
            syserr::Log(QStringLiteral("iconv GB18030: ") +
                        QString::fromLocal8Bit(strerror(errno)));
            return fail(QStringLiteral("系统不支持GB18030编码，无法读取该文件"));
        }
    }
    return true;
}

// Decodes the next chunk onto the unread text. False on a read error.
bool TVelkTextReader::fill() {
    // Drops the text already handed out, so m_text holds only unread text and m_pos restarts at 0.
    // ReadLine relies on this shift when it resumes its scan.
    m_text.remove(0, m_pos);
    m_pos = 0;
    const QByteArray chunk = m_file.read(kChunk);
    if (chunk.isEmpty() && m_file.error() != QFile::NoError)
        return fail(readFailure(m_file));
    if (chunk.isEmpty())
        m_eof = true;
    if (!m_iconv) {
        m_raw += chunk;
        // At the end of the file nothing is held back: bytes that are still cut are decoded as
        // they stand.
        const qsizetype take = m_raw.size() - (m_eof ? 0 : cutTail(m_raw, m_encoding));
        const QByteArrayView bytes = QByteArrayView(m_raw).first(take);
        // Keep marks inside the text: only the first one was a byte-order mark.
        const QStringDecoder::Encoding e =
            m_encoding == TTextEncoding::Utf16LE   ? QStringDecoder::Utf16LE
            : m_encoding == TTextEncoding::Utf16BE ? QStringDecoder::Utf16BE
                                                   : QStringDecoder::Utf8;
        // A stateless decoder per chunk is enough because cutTail keeps whole characters together
        // across chunks.
        QStringDecoder decoder(e, QStringDecoder::Flag::Stateless |
                                      QStringDecoder::Flag::ConvertInitialBom);
        // An odd byte count can only remain at the end of the file, because cutTail holds back odd
        // bytes before then.
        const bool oddEnd = e != QStringDecoder::Utf8 && bytes.size() % 2 != 0;
        m_text += decoder.decode(oddEnd ? bytes.chopped(1) : bytes);
        if (oddEnd)
            m_text += QChar(QChar::ReplacementCharacter); // half a character at the end
        m_raw.remove(0, take);
        return true;
    }
    m_raw += chunk;
    const qsizetype old = m_text.size();
    // m_text is grown to leave room for iconv's output and cut back afterwards to the units
    // actually written.
    m_text.resize(old + m_raw.size() + 2);
    char* in = m_raw.data();
    size_t inLeft = size_t(m_raw.size());
    char* out = reinterpret_cast<char*>(m_text.data() + old);
    size_t outLeft = size_t(m_raw.size() + 2) * 2;
    while (inLeft > 0) {
        if (iconv(m_iconv->cd, &in, &inLeft, &out, &outLeft) != size_t(-1))
            break;
        // At the end of the file an incomplete sequence can no longer be completed, so its bytes
        // are replaced one at a time, like invalid ones.
        if (errno == EILSEQ || (errno == EINVAL && m_eof)) {
            // Bytes that are no GB18030 character: one replacement each.
            *reinterpret_cast<char16_t*>(out) = u'\xFFFD';
            out += 2, outLeft -= 2;
            ++in, --inLeft;
        } else {
            break; // EINVAL: a character cut by the chunk's end waits for the next
        }
    }
    m_text.resize(old + qsizetype((reinterpret_cast<QChar*>(out) - (m_text.data() + old))));
    // Input left unconverted (a character cut by the chunk's end) stays in m_raw and is converted
    // at the next fill.
    m_raw.remove(0, in - m_raw.data());
    return true;
}

bool TVelkTextReader::ReadLine(QString& line) {
    line.clear();
    if (!m_open || !m_error.isEmpty())
        return false;
    // from is where the scan resumes; it moves past text already scanned, so a long line is not
    // rescanned on every fill.
    qsizetype from = m_pos;
    for (;;) {
        const QChar* data = m_text.constData();
        const qsizetype size = m_text.size();
        qsizetype i = from;
        while (i < size && data[i] != u'\n' && data[i] != u'\r')
            ++i;
        // Measured on the text scanned so far, so an endless line is refused after at most one
        // chunk past the limit.
        if (i - m_pos > m_maxLine)
            return fail(LineTooLongText(m_maxLine));
        // A CR that is the last buffered character might be the first half of CR LF in the next
        // chunk, so it ends a line only when another character follows or at the end of the file.
        // An LF ends a line at once. Example: a chunk ending "ab\r" triggers a fill; the next
        // chunk begins "\nc", and CR LF is consumed as one break.
        if (i < size && (data[i] == u'\n' || i + 1 < size || m_eof)) {
            line = m_text.mid(m_pos, i - m_pos);
            m_pos = i + (data[i] == u'\r' && i + 1 < size && data[i + 1] == u'\n' ? 2 : 1);
            return true;
        }
        if (m_eof) {
            // After a final line break m_pos already equals size, so no empty last line is
            // returned.
            if (m_pos >= size)
                return false;
            line = m_text.mid(m_pos);
            m_pos = size;
            return true;
        }
        // Keep scanning where this pass stopped, past the text already seen.
        const qsizetype seen = i - m_pos;
        if (!fill())
            return false;
        from = seen;
    }
}

void TVelkTextReader::Close() {
    m_file.close();
    // m_error is kept here; the next Open clears it.
    m_iconv.reset();
    m_open = false;
    m_text.clear();
    m_raw.clear();
    m_pos = 0;
}
