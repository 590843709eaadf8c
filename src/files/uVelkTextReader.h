#pragma once
// Lines of a text file from Notepad or older Windows tools. A byte-order mark
// decides (FF FE / FE FF: UTF-16; EF BB BF: UTF-8, mark dropped); without one
// the file is UTF-8 when all of it is valid UTF-8, else GB18030, the code page
// of Chinese Windows. CR LF, LF and a lone CR end a line; a final line break
// adds no empty line.

#include <QFile>
#include <QString>

#include <memory>

enum class TTextEncoding { None, Utf8, Utf8Bom, Utf16LE, Utf16BE, Gb18030 };

class TVelkTextReader {
public:
    explicit TVelkTextReader(const QString& fileName);
    ~TVelkTextReader();
    TVelkTextReader(const TVelkTextReader&) = delete;
    TVelkTextReader& operator=(const TVelkTextReader&) = delete;

    // Lines longer than this many characters are refused: a file without line
    // breaks is no list of customers or numbers, and would be held whole.
    static constexpr qsizetype kDefaultMaxLineLength = qsizetype(16) << 20;
    void SetMaxLineLength(qsizetype characters) { m_maxLine = characters; }
    static QString LineTooLongText(qsizetype characters);

    // Opens once; a second call gives the current state. False with Error().
    bool Open();
    bool IsOpen() const { return m_open; }
    // The next line without its line break. False at the end of the file and
    // on a read error or a line past the longest; Error() is empty at the
    // end, never after an error.
    bool ReadLine(QString& line);
    QString Error() const { return m_error; }
    TTextEncoding Encoding() const { return m_encoding; }
    void Close();

private:
    struct Iconv;
    bool detect();
    bool fill();
    bool fail(const QString& error);

    QString m_fileName;
    QFile m_file;
    bool m_open = false;
    bool m_eof = false;
    TTextEncoding m_encoding = TTextEncoding::None;
    std::unique_ptr<Iconv> m_iconv;
    QByteArray m_raw; // undecoded bytes carried to the next chunk
    QString m_text;   // decoded, not yet handed out
    qsizetype m_pos = 0;
    qsizetype m_maxLine = kDefaultMaxLineLength;
    QString m_error;
};

// True when bytes hold nothing but complete, valid UTF-8 sequences, or, with
// allowCutEnd, a last sequence cut short by the end of the data.
bool IsValidUtf8(QByteArrayView bytes, bool allowCutEnd = false);
