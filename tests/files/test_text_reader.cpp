/*
 * Checks TVelkTextReader on files written byte for byte. It covers which encoding the reader
 * detects, how it splits lines, that characters and CR LF pairs survive chunk edges, that failures
 * show as errors, and that over-long lines are refused. readLines drains a reader and keeps Open's
 * result, the encoding, the lines and the last error. TextReaderTest writes each byte string to a
 * new numbered file first.
 */
#include "files/uVelkTextReader.h"
#include "support/TestSupport.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Lines {
    bool Opened = false;
    TTextEncoding Encoding = TTextEncoding::None;
    QStringList Lines;
    QString Error;
};

Lines readLines(const QString& path) {
    Lines r;
    TVelkTextReader reader(path);
    r.Opened = reader.Open();
    // Taken right after Open, before any line is read, so the encoding must already be decided by
    // Open.
    r.Encoding = reader.Encoding();
    QString line;
    while (reader.ReadLine(line))
        r.Lines << line;
    r.Error = reader.Error();
    return r;
}

class TextReaderTest : public ::testing::Test {
protected:
    Lines read(const QByteArray& bytes) {
        const QString path = m_dir.filePath(QStringLiteral("t%1.txt").arg(++m_count));
        EXPECT_TRUE(writeFile(path, bytes));
        return readLines(path);
    }
    QTemporaryDir m_dir;
    int m_count = 0;
};

QByteArray encode(const QString& text, QStringConverter::Encoding e) {
    QStringEncoder enc(e);
    return enc.encode(text);
}

QByteArray gb18030(const QString& text) {
    QStringEncoder enc("GB18030");
    // Named codecs depend on how Qt was built; this check turns a missing GB18030 into a visible
    // failure.
    EXPECT_TRUE(enc.isValid());
    return enc.encode(text);
}

TEST_F(TextReaderTest, EachEncodingGivesTheSameNames) {
    const QString text =
        QStringLiteral("手机号码\t姓名\r\n13800138000\t张三\r\n13900139000\t欧阳娜娜€𠀀\r\n");
    const QStringList expected = {"手机号码\t姓名", "13800138000\t张三",
                                  QStringLiteral("13900139000\t欧阳娜娜€𠀀")};
    struct Case {
        const char* name;
        QByteArray bytes;
        TTextEncoding encoding;
    } cases[] = {
        {"UTF-8 without mark (Notepad today)", text.toUtf8(), TTextEncoding::Utf8},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8(), TTextEncoding::Utf8Bom},
        {"UTF-16 LE", "\xFF\xFE" + encode(text, QStringConverter::Utf16LE), TTextEncoding::Utf16LE},
        {"UTF-16 BE", "\xFE\xFF" + encode(text, QStringConverter::Utf16BE), TTextEncoding::Utf16BE},
        {"GB18030 (ANSI code page)", gb18030(text), TTextEncoding::Gb18030},
    };
    // Without a mark, UTF-8 and GB18030 are told apart by their bytes alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Lines r = read(c.bytes);
        EXPECT_TRUE(r.Opened);
        EXPECT_EQ(r.Encoding, c.encoding);
        EXPECT_EQ(r.Lines, expected);
        EXPECT_EQ(r.Error, "");
    }
}

TEST_F(TextReaderTest, LineEnds) {
    struct Case {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n", {"a"}},
        {"a\r", {"a"}},
        {"a\r\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\r\n", {""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\n\nx\n", {"", "", "x"}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", {QString(QChar(0xFEFF)) + "x"}}, // only the first mark goes
    };
    // CR, LF and CR LF each end one line, and a break at the very end adds no empty line. So
    // "a\r\r\nb" is a CR then a CR LF, giving an empty middle line, while "a\n\rb" is LF then CR,
    // two breaks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const Lines r = read(c.bytes);
        EXPECT_TRUE(r.Opened);
        EXPECT_EQ(r.Lines, c.lines);
        // The same text in UTF-16 splits the same way.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        // The first mark is removed by hand, and ConvertInitialBom keeps a leading U+FEFF as text,
        // so a second mark survives just as in the UTF-8 case.
        const QString text =
            utf8.decode(c.bytes.startsWith("\xEF\xBB\xBF") ? c.bytes.mid(3) : c.bytes);
        EXPECT_EQ(read("\xFF\xFE" + encode(text, QStringConverter::Utf16LE)).Lines, c.lines);
    }
}

// The reader decodes in chunks of 256 KiB: characters and CR LF pairs that
// straddle a chunk's end stay whole.
TEST_F(TextReaderTest, ChunkBoundaries) {
    // 1 << 18 is 262144. In UTF-8, shift 0 makes CR the chunk's last byte and LF the next chunk's
    // first. Shift 1 ends the chunk right after the LF. Shifts 2 and 3 cut 张 after its first or
    // second byte.
    const qsizetype chunk = 1 << 18;
    for (qsizetype shift = 0; shift < 4; ++shift) {
        SCOPED_TRACE(shift);
        const QByteArray pad(chunk - 1 - shift, 'x');
        // UTF-8: a 3- and a 4-byte character around the boundary.
        Lines r = read(pad + "\r\n张𠀀\r\nend");
        EXPECT_EQ(r.Encoding, TTextEncoding::Utf8);
        EXPECT_EQ(r.Lines, QStringList({QString::fromLatin1(pad), "张𠀀", "end"}));
        // GB18030: 2- and 4-byte characters around the boundary.
        r = read(gb18030(QString::fromLatin1(pad) + "\r\n张𠀀€\r\nend"));
        EXPECT_EQ(r.Encoding, TTextEncoding::Gb18030);
        EXPECT_EQ(r.Lines, QStringList({QString::fromLatin1(pad), "张𠀀€", "end"}));
        // UTF-16: a surrogate pair around the boundary.
        const QString text = QString(chunk / 2 - 2 - shift, 'y') + QStringLiteral("𠀀\r\nz");
        r = read("\xFF\xFE" + encode(text, QStringConverter::Utf16LE));
        EXPECT_EQ(r.Lines,
                  QStringList({QString(chunk / 2 - 2 - shift, 'y') + QStringLiteral("𠀀"), "z"}));
    }
}

TEST_F(TextReaderTest, WholeFileDecidesBetweenUtf8AndGb18030) {
    // Pure UTF-8 for more than a chunk, then one GBK name: the file is GBK.
    const QByteArray ascii(300000, 'a');
    Lines r = read(ascii + "\n" + gb18030("张三"));
    EXPECT_EQ(r.Encoding, TTextEncoding::Gb18030);
    EXPECT_EQ(r.Lines.value(1), "张三");
    // UTF-8 whose last character is cut by the end of the file stays UTF-8.
    r = read(QByteArray("张三\n李") + QByteArray("\xE5\x9B"));
    EXPECT_EQ(r.Encoding, TTextEncoding::Utf8);
    EXPECT_EQ(r.Lines.value(0), "张三");
    EXPECT_TRUE(r.Lines.value(1).startsWith(QStringLiteral("李\uFFFD")));
    // Bytes that are no GB18030 character become replacement characters.
    r = read(QByteArray("a\x80") + "b\n\xFF");
    EXPECT_EQ(r.Encoding, TTextEncoding::Gb18030);
    EXPECT_EQ(r.Lines, QStringList({QStringLiteral("a\uFFFDb"), QStringLiteral("\uFFFD")}));
    // A UTF-16 file with an odd byte at its end.
    r = read(QByteArray("\xFF\xFE"
                        "a\0\n\0b",
                        7));
    EXPECT_EQ(r.Lines, QStringList({"a", QStringLiteral("\uFFFD")}));
}

TEST_F(TextReaderTest, FailuresAreErrorsNotEndsOfFile) {
    TVelkTextReader missing(m_dir.filePath("missing.txt"));
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(missing.Error().isEmpty());
    QString line = "x";
    // A reader whose Open failed still answers ReadLine, returning false and clearing the line.
    EXPECT_FALSE(missing.ReadLine(line));
    EXPECT_EQ(line, "");

    // Reading /proc/self/mem at offset 0 fails with EIO.
    TVelkTextReader unreadable(QStringLiteral("/proc/self/mem"));
    EXPECT_FALSE(unreadable.Open());
    EXPECT_FALSE(unreadable.Error().isEmpty());

    // A second Open keeps the position; a closed reader gives nothing.
    const QString path = m_dir.filePath("two.txt");
    ASSERT_TRUE(writeFile(path, "1\n2\n"));
    TVelkTextReader reader(path);
    ASSERT_TRUE(reader.Open());
    ASSERT_TRUE(reader.ReadLine(line));
    // The second Open returns true without going back to the start.
    EXPECT_TRUE(reader.Open());
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "2");
    reader.Close();
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_EQ(reader.Error(), "");
}

// A line is held whole until its break: past the longest one the reader
// refuses the file instead of growing with it.
TEST_F(TextReaderTest, LinesPastTheLongestAreRefused) {
    const qsizetype bound = 300000; // more than a chunk of 256 KiB
    const QByteArray longest(bound, 'a');
    const QByteArray over(bound + 1, 'a');
    const struct {
        const char* name;
        QByteArray bytes;
        qsizetype bound;
        QStringList lines;
        bool refused;
    } cases[] = {
        {"at the bound, across chunks",
         longest + "\r\nnext",
         bound,
         {QString::fromLatin1(longest), "next"},
         false},
        {"one past, at the end", over, bound, {}, true},
        {"one past, after a good line", "ok\n" + over + "\nlater", bound, {"ok"}, true},
        {"UTF-16 without a break",
         "\xFF\xFE" + encode(QString(bound + 1, 'b'), QStringConverter::Utf16LE),
         bound,
         {},
         true},
        {"GB18030 without a break", gb18030(QString(bound + 1, QChar(u'张'))), bound, {}, true},
        {"inside one chunk", "0123456789\n01234567890\n", 10, {"0123456789"}, true},
        {"the default bound",
         QByteArray(TVelkTextReader::kDefaultMaxLineLength + 1, 'c'),
         0,
         {},
         true},
    };
    // A bound of 0 in a case means the reader keeps its default. Lines before the long one come
    // back, the refusal is reported through Error as LineTooLongText of the bound, and lines after
    // it, such as "later", are never read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_dir.filePath(QStringLiteral("long%1.txt").arg(++m_count));
        ASSERT_TRUE(writeFile(path, c.bytes));
        TVelkTextReader reader(path);
        if (c.bound > 0)
            reader.SetMaxLineLength(c.bound);
        // Open succeeds even for these files; the refusal comes only when ReadLine reaches the
        // long line.
        ASSERT_TRUE(reader.Open());
        QStringList lines;
        QString line;
        while (reader.ReadLine(line))
            lines << line;
        EXPECT_EQ(lines, c.lines);
        const qsizetype bounded = c.bound > 0 ? c.bound : TVelkTextReader::kDefaultMaxLineLength;
        EXPECT_EQ(reader.Error(),
                  c.refused ? TVelkTextReader::LineTooLongText(bounded) : QString());
        EXPECT_FALSE(reader.ReadLine(line)); // and stays refused
    }
}

} // namespace
