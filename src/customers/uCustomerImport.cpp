/*
 * Imports customer rows from a tab-separated text file or from the first sheet of a workbook into
 * one group of the logged-in user, and keeps the rows it leaves out so they can be saved as a file
 * of their own. ImportFields reads from FieldDefines which file column feeds which CustomerInfo
 * column. ImportCustomers opens the file and checks it, then runs an Importer inside one
 * transaction. The Importer turns each row into values, refuses rows whose mobile number is
 * invalid or already in the group, and inserts the rest. A TRefusedRows spills the refused rows to
 * a temporary file until Save writes them out. The remaining functions serve the mapping dialog,
 * the preview grid and the success and failure messages.
 */
#include "uCustomerImport.h"
#include "uCustomerType.h"

#include "core/Common.h"
#include "core/uDataModule.h"
#include "core/uInputBlocker.h"
#include "core/uPrompter.h"
#include "core/uSchema.h"
#include "customers/uCustomerBook.h"
#include "files/uCellText.h"
#include "files/uVelkTextReader.h"

#include <QDataStream>
#include <QDate>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <cmath>

namespace {

// The value written for a date that is present but cannot be read or is out of range; an empty
// string stands for no date at all.
const QString kZeroDate = QStringLiteral("1899-12-30");

// The flag is on when its trimmed text reads as the integer 1, so " 1" and "01" count as on, while
// "x" or an empty text count as off.
bool flagOn(const QString& flag) {
    return TrimBlanks(flag).toInt() == 1;
}

// When TrimBlanks removed nothing, the given string is returned as it is; otherwise a new string
// is made from the trimmed view.
QString trimmed(const QString& text) {
    const QStringView t = TrimBlanks(text);
    return t.size() == text.size() ? text : t.toString();
}

// "yyyy-MM-dd" without parsing a format for every row.
QString dateText(QDate d) {
    // A year outside 0 to 9999 cannot be written as four digits, so it becomes the zero date.
    const int y = d.year(), m = d.month(), day = d.day();
    if (y < 0 || y > 9999)
        return kZeroDate;
    const char16_t text[10] = {char16_t(u'0' + y / 1000),
                               char16_t(u'0' + y / 100 % 10),
                               char16_t(u'0' + y / 10 % 10),
                               char16_t(u'0' + y % 10),
                               u'-',
                               char16_t(u'0' + m / 10),
                               char16_t(u'0' + m % 10),
                               u'-',
                               char16_t(u'0' + day / 10),
                               char16_t(u'0' + day % 10)};
    // The ten UTF-16 units are built digit by digit, with month and day padded to two digits.
    return QString(reinterpret_cast<const QChar*>(text), 10);
}

// The date of a serial as the workbook counts: 1 is 1900-01-01 and 60 the
// 29 February 1900 that never was; from 61 on, days since 1899-12-30.
QString serialDate(double serial) {
    // The negated test also sends NaN to the zero date, because every comparison with NaN is
    // false.
    if (!(serial >= 0 && serial < 2958466)) // up to 9999-12-31
        return kZeroDate;
    // The fraction is the time of day and is dropped, so 45000.75 counts as day 45000. Serials
    // from 1 to 60 count from the day after the zero date, so 1 and 2 are the first two days of
    // 1900. From 61 on they count from the zero date itself, which makes 60 and 61 fall on the
    // same day.
    const qint64 days = qint64(std::floor(serial));
    return dateText(days >= 1 && days < 61 ? QDate(1899, 12, 31).addDays(days)
                                           : QDate(1899, 12, 30).addDays(days));
}

// Fields a file may not set: the row's own key and owner.
bool importable(const QString& column) {
    // UserId and TypeId are bound from the session and the request in the insert, and ID is the
    // row's own key; a field naming any of them would be written twice or set by the file.
    return !column.isEmpty() && column != QLatin1String("ID") &&
           column != QLatin1String("TypeId") && column != QLatin1String("UserId");
}

} // namespace

// Custom, and any other form value, reads its keys from ExcelColumn.
QString ImportKeyColumn(TImportForm form) {
    switch (form) {
    case TImportForm::StdExcel:
        return QStringLiteral("StdExcelColumn");
    case TImportForm::StdText:
        return QStringLiteral("StdTextColumn");
    case TImportForm::Custom:
        break;
    }
    return QStringLiteral("ExcelColumn");
}

// A key is a single character whose code is at least 65, and its column is that code minus 65, so
// "A" gives 0 and "C" gives 2. An empty key, a longer key or a lower character gives -1.
int ImportColumnOfKey(QStringView key) {
    if (key.size() != 1 || key[0].unicode() < 65)
        return -1;
    return key[0].unicode() - 65;
}

QString ImportKeyOfColumn(int column) {
    // This is the inverse of ImportColumnOfKey. The upper bound keeps the character below the
    // UTF-16 surrogate range, so every column it accepts round-trips through one QChar.
    return column < 0 || column > 0xD7FF - 65 ? QString() : QString(QChar(char16_t(65 + column)));
}

// The %1 in the statement is one of the three fixed names from ImportKeyColumn, while the field
// names come back through schema::KnownColumn. Returns nullopt when the statement fails, and an
// empty list when no field has a key.
std::optional<std::vector<TImportField>> ImportFields(TDataModule1& dm, TImportForm form) {
    const QString key = ImportKeyColumn(form);
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select FieldName,%1,IsDate from FieldDefines where %1<>'' and "
                                   "TableName='CustomerInfo' and UserId=? order by ID")
                        .arg(key));
    q.bind(1, dm.UserId);
    std::vector<TImportField> fields;
    QStringList seen;
    while (q.step()) {
        const QString column = schema::KnownColumn(QStringLiteral("CustomerInfo"), q.text(0));
        const int index = ImportColumnOfKey(TrimBlanks(q.text(1)));
        // A column is used only once: ordered by ID, the first definition of a column wins, and
        // later ones with a different key are ignored. Two columns may still read the same file
        // column.
        if (!importable(column) || index < 0 || seen.contains(column))
            continue;
        seen << column;
        fields.push_back({column, index, flagOn(q.text(2))});
    }
    if (!q.ok())
        return std::nullopt;
    return fields;
}

// Blank text means no date and gives an empty string. Text that is present but does not read as a
// date gives the zero date, so that row still gets a value.
QString ImportDateFromText(QStringView text) {
    const QStringView t = TrimBlanks(text);
    if (t.isEmpty())
        return QString();
    QDate date;
    return ReadDateTimeText(t, &date) ? dateText(date) : kZeroDate;
}

// Number, Date and Boolean cells hold a serial in Value. Text is tried first as date text and then
// as a number taken as a serial. Anything else that is not blank gives the zero date.
QString ImportDateFromCell(const TWorkbookCell& cell) {
    switch (cell.Kind) {
    case TCellKind::Empty:
    case TCellKind::Error:
        return QString();
    case TCellKind::Number:
    case TCellKind::Date:
    case TCellKind::Boolean:
        return serialDate(cell.Value);
    case TCellKind::Text:
        break;
    }
    const QStringView t = TrimBlanks(cell.Text);
    if (t.isEmpty())
        return QString();
    QDate date;
    if (ReadDateTimeText(t, &date))
        return dateText(date);
    if (const std::optional<double> n = ParseNumberText(t.toLatin1()))
        return serialDate(*n);
    return kZeroDate;
}

// Each code has two accepted spellings; any other text, blank included, gives an empty value.
QString ImportSexValue(QStringView text) {
    const QStringView t = TrimBlanks(text);
    if (t == u"男" || t == u"1")
        return QStringLiteral("1");
    if (t == u"女" || t == u"2")
        return QStringLiteral("2");
    return QString();
}

// t is in milliseconds. For example, 3725400 gives 1 hour, 2 minutes and 5 seconds, and the 400 ms
// are dropped. Milliseconds are shown only when the whole span is under a second, and 0 gives an
// empty string.
QString ImportDurationText(qint64 t) {
    const qint64 hours = t / 3600000;
    const qint64 minutes = (t % 3600000) / 60000;
    const qint64 seconds = (t % 60000) / 1000;
    const qint64 ms = t % 1000;
    QString out;
    if (hours)
        out += QString::number(hours) + QStringLiteral("小时");
    if (minutes)
        out += QString::number(minutes) + QStringLiteral("分");
    if (seconds)
        out += QString::number(seconds) + QStringLiteral("秒");
    if (out.isEmpty() && ms)
        out = QString::number(ms) + QStringLiteral("毫秒");
    return out;
}

QString RefusalText(TRefusal reason) {
    // Duplicate has its own text; every other reason is reported as an invalid number.
    return reason == TRefusal::Duplicate ? QStringLiteral("手机号码重复")
                                         : QStringLiteral("手机号码无效");
}

QString ImportSuccessText(const TImportResult& r, const QString& duration) {
    return QStringLiteral("导入成功！%1条记录被导入，耗时：%2（共%3条记录，%4条手机号码无效，%"
                          "5条手机号码重复）")
        .arg(r.Imported)
        .arg(duration)
        .arg(r.Total)
        .arg(r.Invalid)
        .arg(r.Duplicates);
}

// Succeeded gives an empty string, while Failed and any value not listed get the generic prefix
// followed by r.Error.
QString ImportFailureText(const TImportResult& r) {
    switch (r.Result) {
    case TImportResult::Succeeded:
        return QString();
    case TImportResult::CannotOpen:
        return WithReason(QStringLiteral("打开文件失败！"), r.Error);
    case TImportResult::NoFields:
        return QStringLiteral("请设置Excel对应列！");
    case TImportResult::NoMobileColumn:
        return QStringLiteral("手机号码列必须存在！");
    case TImportResult::NoData:
        return QStringLiteral("选择的文件无数据！");
    case TImportResult::Failed:
        break;
    }
    return QStringLiteral("导入失败>>") + r.Error;
}

QString RefusedRowsBaseName(const QString& sourceFile) {
    // completeBaseName drops only the last suffix, so "a.b.xlsx" becomes "a.b" followed by the
    // fixed marker.
    return QFileInfo(sourceFile).completeBaseName() + QStringLiteral("_未导入");
}

// ---------------------------------------------------------------------------

struct TRefusedRows::Spill {
    // The refused rows are written to this temporary file instead of being held in memory, and
    // Save reads them back from it by its name.
    QTemporaryFile File;
    QDataStream Stream;
};

namespace {
// The column count of a workbook sheet; ReasonColumn must place the reason inside it.
constexpr int kSheetColumns = 16384; // A to XFD
}

TRefusedRows::TRefusedRows(TTableFileKind kind, int layoutColumns)
    : m_kind(kind), m_layoutColumns(layoutColumns) {
    // Only a workbook has a column limit, so only a workbook tracks which columns hold data. For a
    // text file m_used stays empty, and noteUsed only widens m_widest.
    if (kind == TTableFileKind::Workbook)
        m_used.resize(kSheetColumns);
}

TRefusedRows::~TRefusedRows() = default;

void TRefusedRows::noteUsed(int column) {
    // m_widest is one past the rightmost column with a non-empty cell in the header or in any
    // refused row.
    m_widest = qMax(m_widest, column + 1);
    if (column < qsizetype(m_used.size()))
        m_used[size_t(column)] = true;
}

void TRefusedRows::SetHeader(const QStringList& cells) {
    // Empty header cells do not count as used, so a header padded with blanks does not push the
    // reason column to the right.
    m_header = cells;
    for (int c = 0; c < cells.size(); ++c)
        if (!cells[c].isEmpty())
            noteUsed(c);
}

// Each row as its used cells, (column, text) pairs, and the reason: a row
// with a cell far to the right costs no more than its cells.
bool TRefusedRows::Add(const QStringList& cells, TRefusal reason) {
    // The temporary file is opened on the first refusal. If it cannot be opened, m_spill is
    // cleared, so the next Add tries again rather than writing to a stream with no device.
    if (!m_spill) {
        m_spill = std::make_unique<Spill>();
        if (!m_spill->File.open()) {
            m_spill.reset();
            return false;
        }
        m_spill->Stream.setDevice(&m_spill->File);
    }
    qint32 used = 0;
    for (const QString& c : cells)
        used += c.isEmpty() ? 0 : 1;
    QDataStream& out = m_spill->Stream;
    // A record is the count of non-empty cells, then a (column, text) pair for each of them, then
    // the reason byte. For example, ["", "x", "", "y"] is written as 2, (1,"x"), (3,"y").
    out << used;
    for (int c = 0; c < cells.size(); ++c) {
        if (cells[c].isEmpty())
            continue;
        out << qint32(c) << cells[c];
        noteUsed(c);
    }
    out << qint8(reason);
    ++m_count;
    // The row is counted even when the write failed; the caller finds out from the false result.
    return out.status() == QDataStream::Ok;
}

int TRefusedRows::ReasonColumn() const {
    // The reason goes right after both the widest used column and the columns the fields read. For
    // example, a widest of 5 and a layout of 3 give column 5.
    const int after = qMax(m_widest, m_layoutColumns);
    if (m_kind == TTableFileKind::Text || after < kSheetColumns)
        return after;
    // The sheet is used up to its last column, so the first column from the layout on that no row
    // uses is taken. If every column is used, the last one is taken and the reason overwrites that
    // cell.
    for (int c = m_layoutColumns; c < kSheetColumns; ++c)
        if (!m_used[size_t(c)])
            return c;
    return kSheetColumns - 1;
}

bool TRefusedRows::Save(const QString& path, QString* error) const {
    const auto setError = [&](const QString& e) {
        if (error)
            *error = e;
        return false;
    };
    // Saving without any refused row is an error, so no empty file is written.
    if (!m_spill || m_count == 0)
        return setError(QStringLiteral("没有未导入的记录"));
    // The stream's buffered data must reach the file before a second handle reads it back by name.
    if (!m_spill->File.flush())
        return setError(m_spill->File.errorString());
    QFile in(m_spill->File.fileName());
    if (!in.open(QIODevice::ReadOnly))
        return setError(in.errorString());
    QDataStream stream(&in);
    const int reasonColumn = ReasonColumn();
    // place pads the list with empty cells up to the reason column and then sets the reason there.
    const auto place = [reasonColumn](QStringList& values, const QString& reason) {
        while (values.size() <= reasonColumn)
            values << QString();
        values[reasonColumn] = reason;
    };
    // next supplies the writer with rows and returns false at the end or on bad data. Columns must
    // rise within a record and stay below m_widest, so a damaged record is marked corrupt instead
    // of building a list of any length.
    const auto next = [&](QStringList& values) {
        values.clear();
        if (stream.atEnd())
            return false;
        qint32 used = 0;
        stream >> used;
        for (qint32 i = 0; i < used && stream.status() == QDataStream::Ok; ++i) {
            qint32 column = 0;
            QString text;
            stream >> column >> text;
            if (column < values.size() || column >= m_widest) {
                stream.setStatus(QDataStream::ReadCorruptData);
                return false;
            }
            while (values.size() < column)
                values << QString();
            values << text;
        }
        qint8 reason = 0;
        stream >> reason;
        if (stream.status() != QDataStream::Ok)
            return false;
        place(values, RefusalText(TRefusal(reason)));
        return true;
    };
    QStringList titles;
    // With no header kept, which is the case when StartRow is 0, the first refused row takes the
    // title row's place.
    if (m_header) {
        titles = *m_header;
        place(titles, QStringLiteral("未导入原因"));
    } else if (!next(titles)) {
        return setError(QStringLiteral("无法读取未导入的记录"));
    }
    auto writer = CreateTableWriter(path, m_kind);
    // A read that stopped on corrupt data ends AddTable early as though the rows had run out, so
    // the stream status is checked as well.
    const bool ok = writer->AddTable(m_sheet, titles, next) && stream.status() == QDataStream::Ok &&
                    writer->Finish();
    if (!ok)
        return setError(writer->Error().isEmpty() ? QStringLiteral("无法读取未导入的记录")
                                                  : writer->Error());
    return true;
}

// ---------------------------------------------------------------------------

namespace {

class Importer {
public:
    // The insert is prepared from the field list. Mobile and sex are found by name regardless of
    // case, and m_layoutColumns is set to one past the rightmost file column any field reads.
    Importer(TDataModule1& dm, const TImportRequest& request,
             const std::vector<TImportField>& fields)
        : m_dm(dm), m_request(request), m_fields(fields),
          m_insert(dm.UniConnection1, insertStatement(fields)) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].FieldName.compare(QLatin1String("MobileNumber"), Qt::CaseInsensitive) ==
                0)
                m_mobile = int(i);
            if (fields[i].FieldName.compare(QLatin1String("Sex"), Qt::CaseInsensitive) == 0)
                m_sex = int(i);
            m_layoutColumns = qMax(m_layoutColumns, fields[i].Column + 1);
        }
        m_values.resize(fields.size());
        m_owned.resize(fields.size());
        m_utf8.resize(fields.size());
    }

    // The statements; false with Result.Error. A number is looked up in the
    // group before its row goes in (rows inserted earlier in this transaction
    // included), so a duplicate is never inserted and nothing the group held
    // before is removed afterwards; the index keeps memory flat in rows.
    bool Prepare() {
        // A statement that failed to prepare makes the whole import fail. The values that are the
        // same for every row are bound here: UserId and TypeId at 1 and 2 of the insert, and at 2
        // and 3 of the lookup.
        if (!m_insert.ok())
            return fail(m_insert.error());
        if (!m_exists.ok())
            return fail(m_exists.error());
        m_insert.bind(1, m_dm.UserId).bind(2, m_request.TypeId);
        m_exists.bind(2, m_dm.UserId).bind(3, m_request.TypeId);
        return true;
    }

    // A data row whose values are in m_values; cells gives the row as the file
    // holds it, asked for only when the row is left out.
    template <typename Cells> bool Row(Cells cells) {
        // Every data row counts in Total, whatever becomes of it.
        ++Result.Total;
        const QStringView mobile = m_mobile >= 0 ? m_values[size_t(m_mobile)] : QStringView();
        if (!TDataModule1::IsMobileNo(mobile)) {
            ++Result.Invalid;
            // cells() is called only on this path, so an inserted row never builds a QStringList.
            return refuse(cells(), TRefusal::InvalidNumber);
        }
        // Encoded into buffers kept for the next row: no allocation per value.
        for (size_t i = 0; i < m_values.size(); ++i) {
            QByteArray& utf8 = m_utf8[i];
            // One UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair of two units
            // becomes four, so three bytes a unit always leaves room. The buffer is then cut to
            // what was written.
            utf8.resize(m_values[i].size() * 3);
            char* end = m_encoder.appendToBuffer(utf8.data(), m_values[i]);
            utf8.truncate(end - utf8.constData());
        }
        m_exists.reset();
        m_exists.bindStatic(1, m_utf8[size_t(m_mobile)]);
        const bool known = m_exists.step();
        if (!m_exists.ok())
            return fail(m_exists.error());
        if (known) {
            ++Result.Duplicates;
            return refuse(cells(), TRefusal::Duplicate);
        }
        for (size_t i = 0; i < m_values.size(); ++i)
            m_insert.bindStatic(int(i) + 3, m_utf8[i]);
        if (!m_insert.exec())
            return fail(m_insert.error());
        m_insert.reset();
        ++Result.Imported;
        return true;
    }

    // A row of the sheet's used range with no used cell.
    void EmptyRow() {
        // Such a row is counted as invalid but is not kept among the refused rows.
        ++Result.Total;
        ++Result.Invalid;
    }

    void Header(const QStringList& cells) { m_header = cells; }

    // Rows with Index below StartRow are skipped, and the one just before StartRow is kept as the
    // header, so StartRow 0 has none. next counts rows the reader did not report: with StartRow 1
    // and rows 0, 1 and 4 reported, rows 2 and 3 each count as EmptyRow. Rows after the last
    // reported row are not counted.
    bool ReadSheet(TWorkbookReader& reader, TEventPump& pump) {
        const bool sex = m_sex >= 0;
        int next = m_request.StartRow;
        const bool read = reader.ReadRows(0, [&](const TWorkbookRow& row) {
            if (row.Index < m_request.StartRow) {
                if (row.Index == m_request.StartRow - 1)
                    Header(cellTexts(row));
                return true;
            }
            for (; next < row.Index; ++next)
                EmptyRow();
            next = row.Index + 1;
            for (size_t i = 0; i < m_fields.size(); ++i) {
                const TImportField& f = m_fields[i];
                const TWorkbookCell& cell = row.Cell(f.Column);
                // Dates and sex codes are new strings kept in m_owned. Other values are views into
                // the cell's text, which are only good while the callback runs, and Row uses them
                // before it returns.
                if (f.IsDate)
                    m_values[i] = m_owned[i] = ImportDateFromCell(cell);
                else if (sex && int(i) == m_sex)
                    m_values[i] = m_owned[i] = ImportSexValue(cell.Text);
                else
                    m_values[i] = TrimBlanks(cell.Text);
            }
            const bool ok = Row([&] { return cellTexts(row); });
            pump.Tick(Result.Total);
            // Returning false stops the reading after a failed row.
            return ok;
        });
        if (!read)
            return fail(reader.Error());
        // The read may also end because the callback returned false, so the result rests on
        // whether an error was recorded.
        return m_error.isEmpty();
    }

    bool ReadText(TVelkTextReader& reader, TEventPump& pump) {
        const bool sex = m_sex >= 0;
        int skipped = 0;
        QString line;
        QList<QStringView> parts;
        while (reader.ReadLine(line)) {
            pump.Tick(Result.Total);
            // Blank lines are neither data nor counted toward StartRow, and they add nothing to
            // Total.
            if (TrimBlanks(line).isEmpty())
                continue;
            // Split before trimming: an empty first field keeps the others in place.
            splitTabs(line, parts);
            // Of the first StartRow non-blank lines, the last one is kept as the header. With
            // StartRow 2, the second non-blank line is the header and the third is the first data
            // row.
            if (skipped < m_request.StartRow) {
                if (++skipped == m_request.StartRow)
                    Header(toStrings(parts));
                continue;
            }
            for (size_t i = 0; i < m_fields.size(); ++i) {
                const TImportField& f = m_fields[i];
                // A line with fewer fields than a column needs gives that column an empty value.
                // The views point into line, so they hold only until the next ReadLine.
                const QStringView text = f.Column < parts.size() ? parts[f.Column] : QStringView();
                if (f.IsDate)
                    m_values[i] = m_owned[i] = ImportDateFromText(text);
                else if (sex && int(i) == m_sex)
                    m_values[i] = m_owned[i] = ImportSexValue(text);
                else
                    m_values[i] = TrimBlanks(text);
            }
            if (!Row([&] { return toStrings(parts); }))
                return false;
        }
        // ReadLine returns false both at the end of the file and on an error, and only the
        // reader's error tells the two apart.
        if (!reader.Error().isEmpty())
            return fail(reader.Error());
        return true;
    }

    // Ends the import: the refused rows get their layout.
    void Finish(const QString& sheet) {
        // With no refused row there is nothing to save, and Result.Refused stays empty.
        if (!m_refused)
            return;
        // With StartRow 0 no header line was read, so Save uses the first refused row as its
        // titles.
        if (m_request.StartRow > 0)
            m_refused->SetHeader(m_header);
        m_refused->SetSheetName(sheet);
        Result.Refused = std::move(m_refused);
    }

    TImportResult Result;

private:
    static QString insertStatement(const std::vector<TImportField>& fields) {
        // Two fields give "insert into CustomerInfo (UserId,TypeId,a,b) values(?,?,?,?)", with one
        // mark for each column.
        QString sql = QStringLiteral("insert into CustomerInfo (UserId,TypeId");
        QString marks = QStringLiteral("?,?");
        for (const TImportField& f : fields) {
            sql += QLatin1Char(',') + customerbook::ColumnSql(f.FieldName);
            marks += QStringLiteral(",?");
        }
        return sql + QStringLiteral(") values(") + marks + QLatin1Char(')');
    }
    static QStringList cellTexts(const TWorkbookRow& row) {
        // Every cell of the row is taken, empty ones included, so the refused copy keeps each cell
        // in its column.
        QStringList out;
        out.reserve(row.Cells.size());
        for (const TWorkbookCell& c : row.Cells)
            out << c.Text;
        return out;
    }
    // Splitting "a\t\tb" gives "a", "" and "b", and a trailing tab gives an empty last part. A
    // line always gives at least one part.
    static void splitTabs(QStringView line, QList<QStringView>& parts) {
        parts.clear();
        qsizetype from = 0;
        for (qsizetype i = 0; i < line.size(); ++i)
            if (line[i] == u'\t') {
                parts.append(line.mid(from, i - from));
                from = i + 1;
            }
        parts.append(line.mid(from));
    }
    static QStringList toStrings(const QList<QStringView>& parts) {
        QStringList out;
        out.reserve(parts.size());
        for (QStringView p : parts)
            out << p.toString();
        return out;
    }
    bool refuse(const QStringList& cells, TRefusal reason) {
        // The kind follows the form the file was read as: StdText is read as text, and the other
        // forms as a workbook.
        if (!m_refused)
            m_refused = std::make_shared<TRefusedRows>(m_request.Form == TImportForm::StdText
                                                           ? TTableFileKind::Text
                                                           : TTableFileKind::Workbook,
                                                       m_layoutColumns);
        if (!m_refused->Add(cells, reason))
            return fail(QStringLiteral("无法保存未导入的记录"));
        return true;
    }
    // Only the first error is kept, so a later failure does not hide its cause. fail always
    // returns false, so callers can return its result.
    bool fail(const QString& error) {
        if (m_error.isEmpty())
            m_error = error.isEmpty() ? QStringLiteral("未知错误") : error;
        Result.Error = m_error;
        return false;
    }

    TDataModule1& m_dm;
    // The request and the fields are held by reference and must outlive the Importer, as they do
    // in ImportCustomers.
    const TImportRequest& m_request;
    const std::vector<TImportField>& m_fields;
    db::Statement m_insert;
    db::Statement m_exists{m_dm.UniConnection1,
                           QStringLiteral("select 1 from CustomerInfo where MobileNumber=? "
                                          "and UserId=? and TypeId=? limit 1")};
    // The row's values: views into the row being read, or into m_owned for
    // the values made from it (dates, sex codes).
    std::vector<QStringView> m_values;
    // Each slot belongs to one field; reusing the strings from row to row keeps the views in
    // m_values valid until the next row.
    std::vector<QString> m_owned;
    std::vector<QByteArray> m_utf8;
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    // -1 when no field is the mobile number or the sex.
    int m_mobile = -1;
    int m_sex = -1;
    int m_layoutColumns = 0; // one past the last column a field reads
    QStringList m_header;
    std::shared_ptr<TRefusedRows> m_refused;
    QString m_error;
};

} // namespace

// Each early return through stop leaves the transaction, if there is one, uncommitted.
TImportResult ImportCustomers(TDataModule1& dm, const TImportRequest& request,
                              const std::function<void(qint64)>& progress) {
    TImportResult result;
    const auto stop = [&](TImportResult::Kind kind, const QString& error = QString()) {
        result.Result = kind;
        result.Error = error;
        return result;
    };
    const bool text = request.Form == TImportForm::StdText;
    TVelkTextReader textReader(request.FileName);
    TWorkbookReader bookReader;
    // The limits must be set before Open, which is the first call that reads the workbook.
    bookReader.SetLimits(request.Limits);
    if (text ? !textReader.Open() : !bookReader.Open(request.FileName))
        return stop(TImportResult::CannotOpen, text ? textReader.Error() : bookReader.Error());
    // A workbook with no sheet is reported as having no data, before any field is read.
    if (!text && bookReader.SheetNames().isEmpty())
        return stop(TImportResult::NoData);

    const std::optional<std::vector<TImportField>> fields = ImportFields(dm, request.Form);
    if (!fields)
        return stop(TImportResult::Failed, dm.UniConnection1.lastError());
    if (fields->empty())
        return stop(TImportResult::NoFields);
    // Only the custom form insists on a MobileNumber field, and it compares the name exactly.
    // Without one, every row of a standard form is refused as an invalid number.
    if (request.Form == TImportForm::Custom &&
        std::none_of(fields->begin(), fields->end(), [](const TImportField& f) {
            return f.FieldName == QLatin1String("MobileNumber");
        }))
        return stop(TImportResult::NoMobileColumn);

    TInputBlocker block;
    TEventPump pump(progress);
    // The first progress report of zero comes before the transaction starts.
    pump.Pump(0);
    db::Transaction tx(dm.UniConnection1);
    if (!tx.ok())
        return stop(TImportResult::Failed, dm.UniConnection1.lastError());
    Importer importer(dm, request, *fields);
    const bool ok = importer.Prepare() && (text ? importer.ReadText(textReader, pump)
                                                : importer.ReadSheet(bookReader, pump));
    // Nothing past the header: the file is refused as on choosing it, and
    // the empty transaction goes back.
    if (ok && importer.Result.Total == 0)
        return stop(TImportResult::NoData);
    // The group is checked at the end, under the tree lock held to the
    // commit: another seat may have deleted it during the import, and its
    // rows must not land in a group that is gone. The lock is not held over
    // the reading, which may take long.
    bool groupThere = true;
    // When the import failed, the tree is not locked. lockedOk is then false, and the error taken
    // is the importer's own.
    bool lockedOk = ok && TCustomerType::LockTree(dm);
    if (lockedOk)
        groupThere = TCustomerType::GroupExists(dm, request.TypeId, &lockedOk);
    if (!lockedOk || !groupThere || !tx.commit()) {
        TImportResult failed;
        failed.Result = TImportResult::Failed;
        // If the import failed, its error is reported. If the lock, the group lookup or the commit
        // failed, the connection's error is reported. Only when everything held but the group is
        // gone does the fixed message appear.
        failed.Error = !ok                       ? importer.Result.Error
                       : !lockedOk || groupThere ? dm.UniConnection1.lastError()
                                                 : QStringLiteral("该分组已被删除");
        return failed;
    }
    // The refused rows are handed over only once the commit has succeeded. The sheet name is taken
    // from sheet 0, which ReadRows read.
    importer.Finish(text ? QString() : bookReader.SheetNames().value(0));
    result = std::move(importer.Result);
    result.Result = TImportResult::Succeeded;
    return result;
}

// ---------------------------------------------------------------------------

std::optional<std::vector<TMappingRow>> LoadMappingRows(TDataModule1& dm) {
    // These are the used and displayed fields with their custom-form key. Returns nullopt when the
    // statement fails.
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select ID,FieldName,Title,ExcelColumn,IsDate from FieldDefines "
                                   "where TableName='CustomerInfo' and IsUsed='1' and "
                                   "IsDisplay='1' and UserId=? order by ID"));
    q.bind(1, dm.UserId);
    std::vector<TMappingRow> rows;
    while (q.step())
        rows.push_back({q.integer(0), q.text(1), q.text(2), q.text(3), flagOn(q.text(4))});
    if (!q.ok())
        return std::nullopt;
    return rows;
}

bool ResetExcelColumns(TDataModule1& dm) {
    // Clears the custom-form key of every CustomerInfo field of the user, including fields that
    // are not used or not shown.
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("update FieldDefines set ExcelColumn='' where "
                                   "TableName='CustomerInfo' and UserId=?"));
    q.bind(1, dm.UserId);
    return q.exec();
}

TMappingEdit SetExcelColumn(TDataModule1& dm, int id, const QString& key,
                            const QStringList& offered, QString* error) {
    // An empty key clears the mapping and skips both checks. A non-empty key must be one of the
    // offered keys.
    if (!key.isEmpty() && !offered.contains(key))
        return TMappingEdit::NotOffered;
    if (!key.isEmpty()) {
        // A key held by another field of the user is refused: if field 7 holds "B", setting "B" on
        // field 9 returns Duplicate.
        db::Statement q(dm.UniConnection1,
                        QStringLiteral("select ID from FieldDefines where TableName='CustomerInfo' "
                                       "and ExcelColumn=? and ID<>? and UserId=?"));
        q.bind(1, key).bind(2, id).bind(3, dm.UserId);
        if (q.step())
            return TMappingEdit::Duplicate;
        if (!q.ok()) {
            if (error)
                *error = q.error();
            return TMappingEdit::Failed;
        }
    }
    db::Statement u(
        dm.UniConnection1,
        QStringLiteral("update FieldDefines set ExcelColumn=? where ID=? and UserId=?"));
    u.bind(1, key).bind(2, id).bind(3, dm.UserId);
    if (!u.exec()) {
        if (error)
            *error = u.error();
        return TMappingEdit::Failed;
    }
    return TMappingEdit::Stored;
}

std::vector<TPreviewHeader> PreviewHeaders(TDataModule1& dm) {
    // A failed statement is not told apart from no rows here; it gives a shorter or empty list.
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select FieldName,Title from FieldDefines where "
                                   "TableName='CustomerInfo' and IsUsed='1' and IsDisplay='1' "
                                   "and UserId=? order by ID"));
    q.bind(1, dm.UserId);
    std::vector<TPreviewHeader> headers;
    while (q.step())
        headers.push_back({q.text(0), q.text(1)});
    return headers;
}

namespace {

struct PreviewField {
    QString Title;
    int Column;
    bool IsDate;
};

// The used and displayed fields with a key in the form's column.
std::vector<PreviewField> previewFields(TDataModule1& dm, TImportForm form) {
    // Only fields whose key reads as a column are kept. Unlike ImportFields, these fields must
    // also be used and displayed, are not filtered by importable, and may repeat a column.
    const QString key = ImportKeyColumn(form);
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select Title,%1,IsDate from FieldDefines where "
                                   "TableName='CustomerInfo' and IsUsed='1' and %1<>'' and "
                                   "IsDisplay='1' and UserId=? order by ID")
                        .arg(key));
    q.bind(1, dm.UserId);
    std::vector<PreviewField> fields;
    while (q.step()) {
        const int column = ImportColumnOfKey(TrimBlanks(q.text(1)));
        if (column >= 0)
            fields.push_back({q.text(0), column, flagOn(q.text(2))});
    }
    return fields;
}

} // namespace

std::vector<TPreviewColumn> PreviewText(TDataModule1& dm, const QString& fileName, int startRow) {
    std::vector<TPreviewColumn> out;
    TVelkTextReader reader(fileName);
    if (!reader.Open())
        return out;
    QList<QStringList> lines;
    QString line;
    int nonBlank = 0;
    // The first startRow non-blank lines are skipped, and blank lines are not counted, the same
    // way ReadText counts them. At most three data lines are kept.
    while (lines.size() < 3 && reader.ReadLine(line)) {
        if (TrimBlanks(line).isEmpty() || nonBlank++ < startRow)
            continue;
        lines << line.split(QLatin1Char('\t'));
    }
    for (const PreviewField& f : previewFields(dm, TImportForm::StdText)) {
        // A column that has fewer than three lines, or a line that is too short, keeps empty
        // values in place of the missing cells.
        TPreviewColumn column{f.Title, {QString(), QString(), QString()}};
        for (qsizetype r = 0; r < lines.size(); ++r)
            column.Values[r] = f.IsDate ? ImportDateFromText(lines[r].value(f.Column))
                                        : TrimBlanks(lines[r].value(f.Column)).toString();
        out.push_back(column);
    }
    return out;
}

std::vector<TPreviewColumn> PreviewSheet(TDataModule1& dm, TWorkbookReader& reader,
                                         TImportForm form, int startRow) {
    std::vector<TPreviewColumn> out;
    QList<TWorkbookRow> rows; // from startRow on, empty where missing
    rows.resize(3);
    reader.ReadRows(0, [&](const TWorkbookRow& row) {
        // Rows are read from the start of sheet 0, and the reading stops at the first row from
        // startRow+3 on. Rows the reader does not report stay default-constructed.
        if (row.Index >= startRow + 3)
            return false;
        if (row.Index >= startRow)
            rows[row.Index - startRow] = row;
        return true;
    });
    for (const PreviewField& f : previewFields(dm, form)) {
        TPreviewColumn column{f.Title, {QString(), QString(), QString()}};
        for (int r = 0; r < 3; ++r) {
            const TWorkbookCell& cell = rows[r].Cell(f.Column);
            column.Values[r] = f.IsDate ? ImportDateFromCell(cell) : trimmed(cell.Text);
        }
        out.push_back(column);
    }
    return out;
}

TTextProbe ProbeTextFile(const QString& fileName, int startRow, QString* error) {
    TVelkTextReader reader(fileName);
    const auto cannotOpen = [&] {
        if (error)
            *error = reader.Error();
        return TTextProbe::CannotOpen;
    };
    if (!reader.Open())
        return cannotOpen();
    QString line;
    int nonBlank = 0;
    while (reader.ReadLine(line)) {
        // Because of the short-circuit, only non-blank lines are counted. HasData means there is a
        // non-blank line at position startRow, so with startRow 1 the file needs two non-blank
        // lines.
        if (!TrimBlanks(line).isEmpty() && nonBlank++ == startRow)
            return TTextProbe::HasData;
    }
    // A read error ends the loop just as the end of the file does, and it is reported like a
    // failed open, with the reader's error.
    return reader.Error().isEmpty() ? TTextProbe::NoData : cannotOpen();
}
