/*
 * Writes customers to a workbook or a text file through a table writer, and never opens the
 * database file as the target. Exporter must be driven in order: Start checks the columns, builds
 * the select prefix and the per-column date flags and opens the writer; Table runs once per group,
 * or once for the grid, and streams rows into the writer; Finish completes the file. Only the
 * first failure is kept in Error, so the caller reports the earliest reason. ExportToFile resolves
 * the groups through TCustomerType before any file work, and a TInputBlocker stays alive for the
 * whole export.
 */
#include "uDataExport.h"

#include "core/uPrompter.h"

#include "core/Common.h"

#include "core/uDataModule.h"
#include "core/uFileOps.h"
#include "core/uInputBlocker.h"
#include "core/uSafeFile.h"
#include "core/uSchema.h"
#include "customers/uCustomerBook.h"
#include "customers/uCustomerType.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// Stores text only when a slot is given and always returns false, so callers can write ok ||
// setError(...).
bool setError(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// The quoted columns, or nullopt when one is not a CustomerInfo column.
std::optional<QString> selectList(const QStringList& fields) {
    // Each field goes through customerbook::ColumnSql, and one unknown name rejects the whole
    // list, so no caller-supplied name reaches the SQL unmapped. An empty list gives an empty
    // text, not nullopt.
    QStringList quoted;
    for (const QString& f : fields) {
        const QString known = customerbook::ColumnSql(f);
        if (known.isEmpty())
            return std::nullopt;
        quoted << known;
    }
    return quoted.join(QLatin1Char(','));
}

// The user's date fields. Birthday always is one, as the grid shows it.
QSet<QString> dateFields(TDataModule1& dm) {
    // IsDate is trimmed and read as an integer, so only a value reading as 1 counts. A failed read
    // just leaves the set holding Birthday.
    QSet<QString> out{QStringLiteral("Birthday")};
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select FieldName,IsDate from FieldDefines where "
                                   "TableName='CustomerInfo' and UserId=?"));
    q.bind(1, dm.UserId);
    while (q.step())
        if (TrimBlanks(q.text(1)).toInt() == 1)
            out.insert(q.text(0));
    return out;
}

// The zero date stands for no date (an unreadable one was imported as it);
// written, it would read as a real date in 1899.
bool isZeroDate(const QString& value) {
    // A prefix match, so a stored "1899-12-30 00:00:00" counts as well.
    return value.startsWith(QLatin1String("1899-12-30"));
}

// m_columns is held by reference, so the columns passed in must outlive the exporter.
class Exporter {
public:
    Exporter(TDataModule1& dm, const TExportColumns& columns, const QString& filename,
             TTableFileKind kind, const TDataExport::Progress& progress)
        : m_dm(dm), m_columns(columns), m_filename(filename), m_kind(kind), m_pump(progress) {}

    // Fields feed the select and Titles head the columns, so the two must be the same length. An
    // empty field list still selects ID so that the statement stays valid; each row then has no
    // values.
    bool Start() {
        if (m_columns.Fields.size() != m_columns.Titles.size())
            return fail(QStringLiteral("列表不完整"));
        const std::optional<QString> select = selectList(m_columns.Fields);
        if (!select)
            return fail(QStringLiteral("未知的字段"));
        // Checked before the writer exists, so the database file is never opened for writing here.
        if (TDataExport::IsDatabaseFile(m_dm, m_filename))
            return fail(DatabaseFileRefusal());
        m_select = QStringLiteral("select ") +
                   (select->isEmpty() ? QStringLiteral("ID") : *select) +
                   QStringLiteral(" from CustomerInfo where ");
        const QSet<QString> dates = dateFields(m_dm);
        for (const QString& f : m_columns.Fields)
            m_isDate.push_back(dates.contains(f));
        // The writer reports an open failure through a non-empty Error(), not through a null
        // pointer.
        m_writer = CreateTableWriter(m_filename, m_kind);
        if (!m_writer->Error().isEmpty())
            return fail(m_writer->Error());
        m_pump.Pump(0);
        return true;
    }

    // One sheet (workbook) or the lines under the one header (text).
    bool Table(const QString& name, const QString& where, const QVariantList& params) {
        // where is appended after "where", and its placeholders are bound from 1 in order. Rows
        // come in ascending ID within each table.
        db::Statement q(m_dm.UniConnection1, m_select + where + QStringLiteral(" order by ID"));
        for (int i = 0; i < params.size(); ++i)
            q.bind(i + 1, params[i]);
        if (!q.ok())
            return fail(q.error());
        const int n = int(m_columns.Fields.size());
        // AddTable pulls rows until the callback returns false. Each call steps the statement once
        // and fills the values in select order, which is the order of Fields. A date column
        // holding the zero date is written empty: Birthday "1899-12-30" becomes "".
        const bool written = m_writer->AddTable(name, m_columns.Titles, [&](QStringList& values) {
            if (!q.step())
                return false;
            values.resize(n);
            for (int c = 0; c < n; ++c) {
                values[c] = q.text(c);
                if (m_isDate[size_t(c)] && isZeroDate(values[c]))
                    values[c].clear();
            }
            m_pump.Tick(m_writer->RowsWritten());
            return true;
        });
        // A writer failure is reported before any read error.
        if (!written)
            return fail(m_writer->Error());
        // A read error ends the rows as the end would: only ok() tells them apart.
        return q.ok() || fail(q.error());
    }

    bool Finish() { return m_writer->Finish() || fail(m_writer->Error()); }

    QString Error;

private:
    // Keeps only the first error, so a later failure cannot hide the reason of the earliest one.
    bool fail(const QString& error) {
        if (Error.isEmpty())
            Error = error;
        return false;
    }

    TDataModule1& m_dm;
    const TExportColumns& m_columns;
    QString m_filename;
    TTableFileKind m_kind;
    TEventPump m_pump;
    QString m_select;
    // Indexed like Fields; filled in Start.
    std::vector<bool> m_isDate; // per column
    std::unique_ptr<TTableWriter> m_writer;
};

} // namespace

// %1 is always one of two fixed column names, so no input reaches the SQL text. Rows with an empty
// key are skipped, and the rest come in key order (A, B, ...). Names unknown to
// schema::KnownColumn are dropped with their titles, so the two lists stay parallel. A read that
// fails midway gives nullopt, not a partial list.
std::optional<TExportColumns> TDataExport::StandardColumns(TDataModule1& dm, TTableFileKind kind) {
    const QString key = kind == TTableFileKind::Text ? QStringLiteral("StdTextColumn")
                                                     : QStringLiteral("StdExcelColumn");
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select Title,FieldName from FieldDefines where %1<>'' and "
                                   "TableName='CustomerInfo' and UserId=? order by %1")
                        .arg(key));
    q.bind(1, dm.UserId);
    TExportColumns columns;
    while (q.step()) {
        const QString field = schema::KnownColumn(QStringLiteral("CustomerInfo"), q.text(1));
        if (field.isEmpty())
            continue;
        columns.Titles << q.text(0);
        columns.Fields << field;
    }
    if (!q.ok())
        return std::nullopt;
    return columns;
}

// The groups are read before the exporter starts, so a missing group or a failed load returns
// without touching the file. GetTypeInfo finds any user's group, but the UserId filter below then
// yields no rows for another user's group.
bool TDataExport::ExportToFile(TDataModule1& dm, int typeId, const TExportColumns& columns,
                               const QString& filename, TTableFileKind kind, QString* error,
                               const Progress& progress) {
    std::vector<TCustomerTypeNode> groups;
    if (typeId > 0) {
        TCustomerTypeInfo info;
        if (!TCustomerType::GetTypeInfo(dm, typeId, info))
            return setError(error, QStringLiteral("分组不存在"));
        groups.push_back({info.ID, info.Title, -1});
    } else if (!TCustomerType::LoadTypesToTree(dm, groups)) {
        return setError(error, dm.UniConnection1.lastError());
    }
    TInputBlocker block;
    Exporter out(dm, columns, filename, kind, progress);
    bool ok = out.Start();
    // Each group becomes one table named by its title. TypeId filters to customers filed directly
    // in it. The loop stops at the first failure.
    for (const TCustomerTypeNode& g : groups) {
        if (!ok)
            break;
        ok = out.Table(g.Title, QStringLiteral("UserId=? and TypeId=?"), {dm.UserId, g.ID});
    }
    // A workbook needs a sheet even when the user has no group.
    if (ok && groups.empty())
        ok = out.Table(QString(), QStringLiteral("1=0"), {});
    ok = ok && out.Finish();
    return ok || setError(error, out.Error);
}

// An empty query exports only the header through "1=0" instead of every row. Start, Table and
// Finish run in order and stop at the first false.
bool TDataExport::ExportGridToFile(TDataModule1& dm, const TCustomerQuery& query,
                                   const TExportColumns& columns, const QString& filename,
                                   TTableFileKind kind, QString* error, const Progress& progress) {
    TInputBlocker block;
    Exporter out(dm, columns, filename, kind, progress);
    const bool ok = out.Start() &&
                    out.Table(QString(), query.IsEmpty() ? QStringLiteral("1=0") : query.Where,
                              query.IsEmpty() ? QVariantList() : query.Params) &&
                    out.Finish();
    return ok || setError(error, out.Error);
}

// Three checks. safefile::IsLiveDatabase, then fileops::SameFile for the module's file even while
// it is closed, then a comparison of absolute, cleaned paths. The last check still matches when
// the target does not exist yet: "dir/../name" is cleaned to "name".
bool TDataExport::IsDatabaseFile(TDataModule1& dm, const QString& path) {
    if (safefile::IsLiveDatabase(path))
        return true;
    // The module's file also while it is not open.
    if (fileops::SameFile(path, dm.DatabasePath()))
        return true;
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(dm.DatabasePath()).absoluteFilePath());
}

QString TDataExport::ProposedFileName(const QString& base, TTableFileKind kind) {
    QString name = base;
    for (QChar& c : name)
        if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    name = name.trimmed();
    // Only dots would leave a hidden file or the folder itself.
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name = QStringLiteral("客户资料");
    return name + (kind == TTableFileKind::Text ? QStringLiteral(".txt") : QStringLiteral(".xlsx"));
}

QString ExportDoneText() {
    return QStringLiteral("导出文件完成！");
}

QString SaveFileFailedText(const QString& reason) {
    return WithReason(QStringLiteral("保存文件失败！"), reason);
}

QString DatabaseFileRefusal() {
    return safefile::DatabaseRefusalText();
}
