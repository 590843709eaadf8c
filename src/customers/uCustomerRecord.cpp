/*
 * Reads and writes single CustomerInfo rows for the logged-in user. Column names that enter SQL
 * text first pass through customerbook::ColumnSql, while values are always bound as parameters.
 * Save is the entry point for a screen: it checks the mobile number, asks MobileNumberExists for a
 * clash in the group, then calls Insert or Update (for an update with loaded values, only the
 * changed columns). Insert holds the group-tree lock inside a transaction so that the group cannot
 * vanish between its check and the write. Update uses the changed-row count to notice a deleted
 * customer.
 */
#include "uCustomerRecord.h"

#include "core/uDataModule.h"
#include "core/uSchema.h"
#include "customers/uCustomerBook.h"
#include "customers/uCustomerType.h"

#include <algorithm>

namespace {

const QString kTable = QStringLiteral("CustomerInfo");
const QString kMobileColumn = QStringLiteral("MobileNumber");

// The quoted spellings of columns, or std::nullopt with error set when one is
// not a CustomerInfo column: names from controls and FieldDefines are data.
std::optional<QStringList> quotedColumns(const QStringList& columns, QString* error) {
    QStringList out;
    for (const QString& c : columns) {
        const QString known = customerbook::ColumnSql(c);
        // An empty ColumnSql result marks an unknown column. The whole list is refused rather than
        // dropping that name, because callers bind values by position and the columns and values
        // must stay aligned.
        if (known.isEmpty()) {
            if (error)
                *error = QStringLiteral("unknown column %1").arg(c);
            return std::nullopt;
        }
        out << known;
    }
    return out;
}

// Names come out in the order of values, so entry i of the quoted list matches the value bound for
// pair i.
QStringList columnsOf(const TCustomerValues& values) {
    QStringList out;
    for (const auto& [column, value] : values)
        out << column;
    return out;
}

// Returns the first MobileNumber pair, with case ignored. When values has no such pair the result
// is empty, which Save refuses as an empty number.
QString mobileOf(const TCustomerValues& values) {
    for (const auto& [column, value] : values)
        if (column.compare(kMobileColumn, Qt::CaseInsensitive) == 0)
            return value;
    return QString();
}

// The pairs of values whose column is not in loaded or has another value there.
TCustomerValues changedValues(const TCustomerValues& values, const TCustomerValues& loaded) {
    TCustomerValues out;
    for (const auto& [column, value] : values) {
        // Columns match with case ignored, and only the first match in loaded counts. Example:
        // values {Name=A, Memo=x} against loaded {name=A, Memo=y} gives {Memo=x}.
        const auto before = std::find_if(loaded.begin(), loaded.end(), [&column](const auto& pair) {
            return pair.first.compare(column, Qt::CaseInsensitive) == 0;
        });
        if (before == loaded.end() || before->second != value)
            out.emplace_back(column, value);
    }
    return out;
}

} // namespace

std::vector<TCustomFieldInfo> TCustomerRecord::LoadCustomFields(TDataModule1& dm) {
    std::vector<TCustomFieldInfo> out;
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select ID,FieldName,Title,IsDate from FieldDefines where "
                                   "TableName='CustomerInfo' and IsCustom='1' and IsDisplay='1' "
                                   "and IsUsed='1' and UserId=? order by ID DESC"));
    q.bind(1, dm.UserId);
    while (q.step()) {
        // KnownColumn is empty for a FieldName that is not a CustomerInfo column. Such a
        // definition is skipped rather than failing the whole list.
        const QString column = schema::KnownColumn(kTable, q.text(1));
        if (column.isEmpty())
            continue;
        // Flags are read as integers: an empty or odd flag counts as no.
        out.push_back({q.integer(0), column, q.text(2), q.integer(3) > 0});
    }
    // A read failure partway through gives an empty list rather than the rows read so far.
    if (!q.ok())
        out.clear();
    return out;
}

std::optional<QStringList> TCustomerRecord::ReadColumns(TDataModule1& dm, int id,
                                                        const QStringList& columns) {
    const std::optional<QStringList> quoted = quotedColumns(columns, nullptr);
    // Unknown columns and an empty list both give nullopt, just as a missing row does. An empty
    // list would otherwise build a select with no columns.
    if (!quoted || quoted->isEmpty())
        return std::nullopt;
    db::Statement q(dm.UniConnection1, QStringLiteral("select %1 from CustomerInfo where ID=?")
                                           .arg(quoted->join(QLatin1Char(','))));
    q.bind(1, id);
    // A missing ID and a failed read both end here. Save relies on this to treat the customer as
    // deleted.
    if (!q.step())
        return std::nullopt;
    QStringList out;
    for (int i = 0; i < q.columnCount(); ++i)
        out << q.text(i);
    return out;
}

std::optional<bool> TCustomerRecord::MobileNumberExists(TDataModule1& dm, int typeId,
                                                        const QString& mobile, int id,
                                                        QString* error) {
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select ID from CustomerInfo where TypeId=? and "
                                   "MobileNumber=? and ID<>?"));
    q.bind(1, typeId).bind(2, mobile).bind(3, id);
    // step() is false both when nothing matches and when the read fails. ok() tells the two apart,
    // so a failure gives nullopt rather than false.
    const bool found = q.step();
    if (!q.ok()) {
        if (error)
            *error = q.error();
        return std::nullopt;
    }
    return found;
}

QString TCustomerRecord::Insert(TDataModule1& dm, int typeId, const TCustomerValues& values,
                                bool* groupGone) {
    if (groupGone)
        *groupGone = false;
    QString error;
    const std::optional<QStringList> quoted = quotedColumns(columnsOf(values), &error);
    if (!quoted)
        return error;
    // TypeId and UserId take the first two placeholders, so pair i is bound at i+3. Example:
    // values {Name, MobileNumber} give four placeholders, with Name bound at 3 and MobileNumber at
    // 4.
    QString sql = QStringLiteral("insert into CustomerInfo (TypeId,UserId");
    QString marks = QStringLiteral("?,?");
    for (const QString& c : *quoted) {
        sql += QLatin1Char(',') + c;
        marks += QStringLiteral(",?");
    }
    sql += QStringLiteral(") values(") + marks + QLatin1Char(')');
    db::Database& database = dm.UniConnection1;
    // The group is checked under the tree lock: a group another seat deletes
    // takes its customers with it, so none may be filed into it meanwhile.
    db::Transaction tx(database);
    // Every early return leaves the transaction uncommitted.
    if (!tx.ok() || !TCustomerType::LockTree(dm))
        return database.lastError();
    bool readOk = false;
    // readOk separates a missing group from a failed read. Only a missing group sets groupGone and
    // returns GroupGoneText.
    if (!TCustomerType::GroupExists(dm, typeId, &readOk)) {
        if (!readOk)
            return database.lastError();
        if (groupGone)
            *groupGone = true;
        return GroupGoneText();
    }
    db::Statement q(database, sql);
    q.bind(1, typeId).bind(2, dm.UserId);
    for (size_t i = 0; i < values.size(); ++i)
        q.bind(static_cast<int>(i) + 3, values[i].second);
    if (!q.exec())
        return q.error();
    return tx.commit() ? QString() : database.lastError();
}

QString TCustomerRecord::Update(TDataModule1& dm, int id, const TCustomerValues& values,
                                bool* customerGone) {
    if (customerGone)
        *customerGone = false;
    QString error;
    const std::optional<QStringList> quoted = quotedColumns(columnsOf(values), &error);
    if (!quoted)
        return error;
    // Nothing to write counts as success, and the customer's existence is not checked here. That
    // is why Save reads a column itself in this case.
    if (quoted->isEmpty())
        return QString();
    QStringList pairs;
    for (const QString& c : *quoted)
        pairs << c + QStringLiteral("=?");
    db::Statement q(
        dm.UniConnection1,
        QStringLiteral("update CustomerInfo set %1 where ID=?").arg(pairs.join(QLatin1Char(','))));
    // Values bind from 1 in their order, and id takes the placeholder after the last value.
    for (size_t i = 0; i < values.size(); ++i)
        q.bind(static_cast<int>(i) + 1, values[i].second);
    q.bind(static_cast<int>(values.size()) + 1, id);
    if (!q.exec())
        return q.error();
    // Deleted meanwhile (by another seat): nothing is written in its place.
    if (dm.UniConnection1.changes() == 0) {
        if (customerGone)
            *customerGone = true;
        return CustomerGoneText();
    }
    return QString();
}

QString TCustomerRecord::CustomerGoneText() {
    return QStringLiteral("该客户已被其他用户删除，无法保存。");
}

QString TCustomerRecord::GroupGoneText() {
    return QStringLiteral("该分组已被删除，无法保存。");
}

TCustomerSaveOutcome TCustomerRecord::Save(TDataModule1& dm, int id, int typeId,
                                           const TCustomerValues& values,
                                           const TCustomerValues* loaded) {
    const QString mobile = mobileOf(values);
    // Emptiness is judged on the trimmed number, but the untrimmed text goes to IsMobileNo and the
    // database.
    if (mobile.trimmed().isEmpty())
        return {TCustomerSaveOutcome::Warn, QStringLiteral("手机号码不能为空！")};
    if (!TDataModule1::IsMobileNo(mobile))
        return {TCustomerSaveOutcome::Warn, QStringLiteral("无效手机号码！")};

    QString error;
    const std::optional<bool> exists = MobileNumberExists(dm, typeId, mobile, id, &error);
    // When the duplicate check itself fails (nullopt), neither branch below runs. The read's error
    // text then flows on to the outcome.
    if (exists && *exists)
        return {TCustomerSaveOutcome::Warn, QStringLiteral("手机号码已存在！")};
    bool gone = false;
    // An update with the editor's first values writes only what changed. Example: loaded {Name=A,
    // MobileNumber=1} and values {Name=B, MobileNumber=1} update Name alone.
    if (exists && id > 0 && loaded) {
        const TCustomerValues changed = changedValues(values, *loaded);
        if (!changed.empty())
            error = Update(dm, id, changed, &gone);
        else if (!ReadColumns(dm, id, {kMobileColumn})) {
            // Nothing to write; the customer may still be gone.
            gone = true;
            error = CustomerGoneText();
        }
    } else if (exists) {
        // Without loaded values, every pair is written, or inserted when id <= 0.
        error = id <= 0 ? Insert(dm, typeId, values, &gone) : Update(dm, id, values, &gone);
    }
    if (error.isEmpty())
        return {};
    // A deleted group or customer is tested first. It becomes a warning with its own text, not a
    // save failure.
    if (gone)
        return {TCustomerSaveOutcome::Warn, error};
    // A clash the earlier check did not see is refused by the database. It is reported as Info
    // with MobileNotUnique set, so the screen can return to the number box.
    if (IsMobileNotUniqueError(error))
        return {TCustomerSaveOutcome::Info, QStringLiteral("手机号码不能重复！"), true};
    return {TCustomerSaveOutcome::Err, QStringLiteral("保存失败>>") + error};
}

bool TCustomerRecord::IsMobileNotUniqueError(const QString& error) {
    // The first wording is the one older engines gave; current ones name the
    // table and column instead.
    if (error.compare(QStringLiteral("column MobileNumber is not unique"), Qt::CaseInsensitive) ==
            0 ||
        error.compare(QStringLiteral("UNIQUE constraint failed: CustomerInfo.MobileNumber"),
                      Qt::CaseInsensitive) == 0)
        return true;
    // The server names the index, and the key's columns on the next line.
    const QStringList lines = error.split(QLatin1Char('\n'));
    // Both lines must match by prefix, with case ignored. A unique key over some other column is
    // not counted.
    return lines.size() >= 2 &&
           lines[0].startsWith(
               QStringLiteral("ERROR:  duplicate key value violates unique constraint "),
               Qt::CaseInsensitive) &&
           lines[1].startsWith(QStringLiteral("DETAIL:  Key (mobilenumber)=("),
                               Qt::CaseInsensitive);
}
