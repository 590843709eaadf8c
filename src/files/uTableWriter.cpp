/*
 * Writes tables of text either to an .xlsx workbook through libxlsxwriter or to a tab-separated
 * UTF-8 text file; both write into a TSafeFile that Finish commits. Callers get a writer from
 * CreateTableWriter and call AddTable or AddTableUtf8 once per table, each pulling rows one at a
 * time from a source callback. They end with Finish. fail keeps the first error in m_error, after
 * which the AddTableUtf8 and Finish of both writers return false. MakeSheetName gives each
 * workbook sheet a legal name not yet used.
 */
#include "files/uTableWriter.h"

#include "core/uSafeFile.h"
#include "core/uSystemError.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cerrno>

TRowSource ListRowSource(const QList<QStringList>& rows) {
    // The rows are copied into the source, and i remembers the next row between calls.
    return [rows, i = qsizetype(0)](QStringList& values) mutable {
        if (i >= rows.size())
            return false;
        values = rows[i++];
        return true;
    };
}

TTableWriter::~TTableWriter() = default;

bool TTableWriter::AddTable(const QString& name, const QStringList& titles,
                            const TRowSource& rows) {
    // texts and utf8 live outside the callback so that the views handed on stay valid until the
    // next row is pulled, which overwrites them.
    QStringList texts;
    std::vector<QByteArray> utf8;
    return AddTableUtf8(name, titles, [&](std::vector<QByteArrayView>& values) {
        if (!rows(texts))
            return false;
        utf8.resize(texts.size());
        values.resize(texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            utf8[i] = texts[i].toUtf8();
            values[i] = utf8[i];
        }
        return true;
    });
}

bool TTableWriter::fail(const QString& error) {
    // Only the first error is kept; returning false lets callers write return fail(...).
    if (m_error.isEmpty())
        m_error = error;
    return false;
}

namespace {

// s cut to at most max UTF-16 units at a character boundary, without
// apostrophes at either end.
QString fitSheetName(const QString& s, qsizetype max) {
    QString out = s;
    if (out.size() > max) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, out);
        finder.setPosition(max);
        // Cutting at a grapheme boundary keeps surrogate pairs and combined characters whole, so
        // the result may be shorter than max.
        if (!finder.isAtBoundary())
            finder.toPreviousBoundary();
        out.truncate(std::max<qsizetype>(finder.position(), 0));
    }
    // A workbook sheet name may not begin or end with an apostrophe.
    while (out.startsWith(QLatin1Char('\'')))
        out.remove(0, 1);
    while (out.endsWith(QLatin1Char('\'')))
        out.chop(1);
    return out;
}

// Text like "_x0041_" would be read back as the character it names; the
// format escapes its underscore as "_x005F_".
bool mayNeedEscape(QByteArrayView v) {
    // A cheap byte scan, so that the regular expression runs only on values holding "_x" or "_X".
    for (qsizetype i = v.indexOf('_'); i >= 0 && i + 1 < v.size(); i = v.indexOf('_', i + 1))
        if (v[i + 1] == 'x' || v[i + 1] == 'X')
            return true;
    return false;
}

QByteArray escapeUnderscores(QByteArrayView v) {
    static const QRegularExpression escape(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    // "_x0041_" becomes "_x005F_x0041_", which reads back as the original text.
    return QString::fromUtf8(v).replace(escape, QStringLiteral("_x005F_\\1")).toUtf8();
}

// A cell's length counts UTF-16 units, never more than its UTF-8 bytes.
bool tooLongForCell(QByteArrayView v) {
    // The UTF-8 byte count is never below the UTF-16 length, so most values pass the first test
    // without a conversion.
    return v.size() > kCellMaxChars && QString::fromUtf8(v).size() > kCellMaxChars;
}

std::vector<QByteArray> utf8Of(const QStringList& texts) {
    std::vector<QByteArray> out;
    for (const QString& t : texts)
        out.push_back(t.toUtf8());
    return out;
}

std::vector<QByteArrayView> viewsOf(const std::vector<QByteArray>& texts) {
    return std::vector<QByteArrayView>(texts.begin(), texts.end());
}

QString cellTooLong() {
    return QStringLiteral("单元格内容超过%1个字符").arg(kCellMaxChars);
}

// The operator's words for what libxlsxwriter reports.
QString workbookReason(lxw_error rc) {
    switch (rc) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return syserr::Reason(ENOMEM);
    case LXW_ERROR_CREATING_XLSX_FILE:
        return QStringLiteral("无法创建文件");
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("临时文件无法写入或读取，请检查磁盘空间");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return QStringLiteral("压缩文件写入失败，请检查磁盘空间");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        return cellTooLong();
    default:
        return QStringLiteral("工作簿内部错误%1").arg(int(rc));
    }
}

} // namespace

QString MakeSheetName(const QString& wanted, const QStringList& taken) {
    // The comparison ignores letter case, as the names of a workbook's sheets do.
    const auto isTaken = [&](const QString& name) {
        if (name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0) // reserved by Excel
            return true;
        for (const QString& t : taken)
            if (t.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString base = wanted;
    // Characters a sheet name may not hold, and control characters, become underscores.
    for (QChar& c : base)
        if (QStringView(u"[]:*?/\\").contains(c) || c.unicode() < 0x20)
            c = QLatin1Char('_');
    base = fitSheetName(base, 31);
    if (base.isEmpty()) {
        // Numbering starts past the count of taken names and rises until a free name is found.
        for (qsizetype n = taken.size() + 1;; ++n) {
            const QString name = QStringLiteral("Sheet%1").arg(n);
            if (!isTaken(name))
                return name;
        }
    }
    if (!isTaken(base))
        return base;
    // Example: a 31-character name that is already taken is cut to 27 characters before " (2)", so
    // the result stays at 31.
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        const QString name = fitSheetName(base, 31 - suffix.size()) + suffix;
        if (!isTaken(name))
            return name;
    }
}

namespace {

class WorkbookWriter : public TTableWriter {
public:
    WorkbookWriter(const QString& path, TSheetOverflow overflow)
        : m_file(path), m_overflow(overflow) {
        if (!m_file.Open()) {
            fail(m_file.Error());
            return;
        }
        lxw_workbook_options options{};
        // In constant-memory mode each row is flushed to a temporary file once a later row begins,
        // so rows must come in order; the row loop below only moves forward.
        options.constant_memory = LXW_TRUE;
        // The workbook is written at the safe file's temporary path and reaches the target through
        // Commit in Finish.
        const QByteArray name = QFile::encodeName(m_file.TempPath());
        m_book = workbook_new_opt(name.constData(), &options);
        if (!m_book)
            fail(QStringLiteral("无法创建工作簿"));
    }

    ~WorkbookWriter() override {
        if (m_book)
            lxw_workbook_free(m_book);
    }

    bool AddTableUtf8(const QString& name, const QStringList& titles,
                      const TUtf8RowSource& rows) override {
        if (!m_error.isEmpty() || !m_book)
            return fail(QStringLiteral("工作簿已失败"));
        // Row 0 holds the titles, and data starts at row 1.
        int part = 1;
        lxw_worksheet* sheet = addSheet(name, titles);
        if (!sheet)
            return false;
        lxw_row_t row = 1;
        std::vector<QByteArrayView> values;
        while (rows(values)) {
            // At the sheet's row limit the table either fails or goes on in a new sheet with the
            // same titles, named "name (2)", "name (3)" and so on, each name passing through
            // MakeSheetName.
            if (row >= lxw_row_t(kSheetMaxRows)) {
                if (m_overflow == TSheetOverflow::Fail)
                    return fail(QStringLiteral("工作表行数超过%1行").arg(kSheetMaxRows));
                const QString base = name.isEmpty() ? QStringLiteral("Sheet") : name;
                sheet = addSheet(QStringLiteral("%1 (%2)").arg(base).arg(++part), titles);
                if (!sheet)
                    return false;
                row = 1;
            }
            if (!writeRow(sheet, row++, values))
                return false;
            // m_rows counts data rows over all tables, and title rows are not counted.
            ++m_rows;
        }
        return true;
    }

    bool Finish() override {
        if (!m_book)
            return fail(QStringLiteral("工作簿已失败"));
        if (!m_error.isEmpty())
            return false;
        const lxw_error rc = workbook_close(m_book);
        // workbook_close frees the workbook whether or not it succeeds, so the pointer is cleared
        // to keep the destructor and a second Finish from using it.
        m_book = nullptr;
        if (rc != LXW_NO_ERROR)
            return failWith(QStringLiteral("保存工作簿失败："), rc);
        // Commit puts the finished temporary file in place, and its failure reason becomes the
        // error.
        return m_file.Commit() || fail(m_file.Error());
    }

private:
    bool failWith(const QString& what, lxw_error rc) {
        // The log gets the library's own text and the temporary path; the user sees
        // workbookReason's words.
        syserr::Log(what + m_file.TempPath() + QStringLiteral(": ") +
                    QString::fromUtf8(lxw_strerror(rc)));
        return fail(what + workbookReason(rc));
    }

    lxw_worksheet* addSheet(const QString& wanted, const QStringList& titles) {
        const QString name = MakeSheetName(wanted, m_sheetNames);
        const QByteArray utf8 = name.toUtf8();
        lxw_worksheet* sheet = workbook_add_worksheet(m_book, utf8.constData());
        if (!sheet) {
            fail(QStringLiteral("无法添加工作表：") + name);
            return nullptr;
        }
        m_sheetNames << name;
        const std::vector<QByteArray> titleTexts = utf8Of(titles);
        return writeRow(sheet, 0, viewsOf(titleTexts)) ? sheet : nullptr;
    }

    bool writeRow(lxw_worksheet* sheet, lxw_row_t row, const std::vector<QByteArrayView>& values) {
        for (size_t c = 0; c < values.size(); ++c) {
            const QByteArrayView v = values[c];
            // An empty value is skipped, which leaves its cell blank instead of writing an empty
            // string.
            if (v.isEmpty())
                continue;
            if (tooLongForCell(v))
                return fail(cellTooLong());
            // The library wants the text ended by a zero byte.
            if (mayNeedEscape(v))
                m_cell = escapeUnderscores(v).toStdString();
            else
                m_cell.assign(v.data(), size_t(v.size()));
            const lxw_error rc =
                worksheet_write_string(sheet, row, lxw_col_t(c), m_cell.c_str(), nullptr);
            if (rc != LXW_NO_ERROR)
                return failWith(QStringLiteral("写入单元格失败："), rc);
        }
        return true;
    }

    safefile::TSafeFile m_file;
    TSheetOverflow m_overflow;
    lxw_workbook* m_book = nullptr;
    QStringList m_sheetNames;
    std::string m_cell;
};

class TextWriter : public TTableWriter {
public:
    explicit TextWriter(const QString& path) : m_file(path) {
        if (!m_file.Open())
            fail(m_file.Error());
        // The UTF-8 byte order mark starts the buffer, so it goes out with the first flush.
        m_buffer = QByteArrayLiteral("\xEF\xBB\xBF");
    }

    bool AddTableUtf8(const QString&, const QStringList& titles,
                      const TUtf8RowSource& rows) override {
        if (!m_error.isEmpty())
            return false;
        // Titles are written once, for the first table only; later tables add their rows under
        // them.
        if (!m_header) {
            m_header = true;
            const std::vector<QByteArray> titleTexts = utf8Of(titles);
            if (!writeLine(viewsOf(titleTexts)))
                return false;
        }
        std::vector<QByteArrayView> values;
        while (rows(values)) {
            if (!writeLine(values))
                return false;
            ++m_rows;
        }
        return true;
    }

    bool Finish() override {
        if (!m_error.isEmpty() || !flush())
            return false;
        return m_file.Commit() || fail(m_file.Error());
    }

private:
    // A tab or line break inside a value would move the fields after it
    // (in UTF-8 these bytes stand only for themselves).
    bool writeLine(const std::vector<QByteArrayView>& values) {
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                m_buffer += '\t';
            const qsizetype from = m_buffer.size();
            m_buffer += values[i];
            for (char* c = m_buffer.data() + from; c != m_buffer.data() + m_buffer.size(); ++c)
                if (*c == '\t' || *c == '\r' || *c == '\n')
                    *c = ' ';
        }
        m_buffer += "\r\n";
        // The buffer is written out once it reaches 64 KiB, which keeps memory bounded for any
        // number of rows.
        return m_buffer.size() < (1 << 16) || flush();
    }

    bool flush() {
        if (!m_file.Write(m_buffer))
            return fail(m_file.Error());
        m_buffer.clear();
        return true;
    }

    safefile::TSafeFile m_file;
    QByteArray m_buffer;
    bool m_header = false;
};

} // namespace

std::unique_ptr<TTableWriter> CreateTableWriter(const QString& path, TTableFileKind kind,
                                                TSheetOverflow overflow) {
    // overflow matters only to workbooks; the text writer has no row limit.
    if (kind == TTableFileKind::Text)
        return std::make_unique<TextWriter>(path);
    return std::make_unique<WorkbookWriter>(path, overflow);
}
