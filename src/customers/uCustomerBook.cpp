/*
 * Builds and runs the customer queries. Each search becomes a TCustomerQuery: a where clause with
 * ? marks and its parameters in the same order, run on the data module's connection. Column names
 * that come from data are admitted only through schema::KnownColumn. The keyword, month and
 * advanced queries are limited to the current user. An empty query means there is nothing to run,
 * and CountCustomers then gives 0 without reading. The delete functions touch only the current
 * user's rows.
 */
#include "uCustomerBook.h"

#include "core/uDataModule.h"
#include "core/uDatabase.h"
#include "core/uSchema.h"

#include <QStringList>

namespace customerbook {

namespace {

// Makes value an SQL text literal by doubling each quote: O'Brien becomes 'O''Brien'.
QString quoted(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

} // namespace

// Gives the empty text for any name the CustomerInfo table does not have, so callers can skip it.
QString ColumnSql(const QString& name) {
    const QString known = schema::KnownColumn(QStringLiteral("CustomerInfo"), name);
    // Brackets keep the name as the table spells it: the server folds an
    // unquoted name and would miss a double-quoted mixed-case one.
    return known.isEmpty() ? QString() : QLatin1Char('[') + known + QLatin1Char(']');
}

// On the server, escape '' turns escaping off and ilike ignores case, so both engines treat the
// pattern alike for ASCII text.
QString LikeSql(db::Engine engine) {
    // The server's LIKE tells case apart and takes a backslash as escape.
    return engine == db::Engine::Server ? QStringLiteral(" ilike ? escape ''")
                                        : QStringLiteral(" like ?");
}

// Only the group; unlike the other searches, it adds no user condition.
TCustomerQuery GroupQuery(int typeId) {
    return {QStringLiteral("TypeId=?"), {typeId}};
}

// ok becomes false only when reading the field list fails, and the query is then empty. An empty
// result with ok still true means no searchable field was usable.
TCustomerQuery KeywordQuery(TDataModule1& dm, int currentTypeId, const QString& keyword, bool* ok) {
    if (ok)
        *ok = true;
    // Searches never reach another local user's customers.
    TCustomerQuery query;
    // A positive type narrows the search to that group; otherwise every group except type 0 is
    // searched.
    if (currentTypeId > 0)
        query = {QStringLiteral("TypeId=? and UserId=?"), {currentTypeId, dm.UserId}};
    else
        query = {QStringLiteral("TypeId<>0 and UserId=?"), {dm.UserId}};
    // A blank keyword returns the group and user condition alone, without reading the field list.
    if (keyword.trimmed().isEmpty())
        return query;

    db::Statement fields(dm.UniConnection1,
                         QStringLiteral("select FieldName from FieldDefines where "
                                        "TableName='CustomerInfo' and IsDisplay='1' and "
                                        "IsUsed='1' and UserId=? order by ID DESC"));
    fields.bind(1, dm.UserId);
    QStringList conditions;
    // Fields are read in descending ID order. Each field adds one like test and one parameter, so
    // the marks and parameters stay in step; names the table lacks are skipped.
    while (fields.step()) {
        const QString column = schema::KnownColumn(QStringLiteral("CustomerInfo"), fields.text(0));
        if (column.isEmpty())
            continue;
        conditions << QLatin1Char('(') + column + LikeSql(dm.UniConnection1.engine()) +
                          QLatin1Char(')');
        // The operator's "%" and "_" still act as wildcards, as typed.
        query.Params << QStringLiteral("%") + keyword + QStringLiteral("%");
    }
    if (!fields.ok()) {
        if (ok)
            *ok = false;
        return {};
    }
    // With no usable field, the query is empty, so nothing is listed rather than the whole group.
    if (conditions.isEmpty())
        return {};
    // With fields Phone then Name and keyword "li", the clause is TypeId=? and UserId=? and
    // ((Phone like ?) or (Name like ?)), with parameters type, user, "%li%", "%li%".
    query.Where +=
        QStringLiteral(" and (") + conditions.join(QStringLiteral(" or ")) + QLatin1Char(')');
    return query;
}

// The first two characters of the month-day, that is the month; NULL when the value is no date.
QString MonthExpression(const QString& column) {
    return QStringLiteral("substr(") + MonthDayExpression(column) + QStringLiteral(",1,2)");
}

QString MonthDayExpression(const QString& column) {
    return QStringLiteral("DateMonthDay(") + column + QLatin1Char(')');
}

// month is written with two digits, so 3 becomes "03" to equal the substring; an unknown field
// gives the empty query.
TCustomerQuery MonthQuery(TDataModule1& dm, const QString& fieldName, int month) {
    const QString column = schema::KnownColumn(QStringLiteral("CustomerInfo"), fieldName);
    if (column.isEmpty())
        return {};
    return {MonthExpression(column) + QStringLiteral("=? and UserId=?"),
            {QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')), dm.UserId}};
}

namespace {

// The conditions joined as the search asks; mark(value) gives the text that
// stands for one value, and like(mark) the text of one pattern match.
template <typename Mark, typename Like>
QString joinConditions(const TAdvancedSearch& search, QStringList* columns, Mark mark, Like like) {
    // Empty values and unknown columns are skipped. When columns is given, it collects the
    // admitted names in order; both callers here pass null.
    QStringList parts;
    for (const TCondition& c : search.Conditions) {
        if (c.Value.isEmpty())
            continue;
        const QString column = schema::KnownColumn(QStringLiteral("CustomerInfo"), c.Column);
        if (column.isEmpty())
            continue;
        if (columns)
            *columns << column;
        // With Like, the value is wrapped in % signs before it reaches mark, so "li" becomes %li%;
        // otherwise the condition is an equality test.
        parts << (search.Like
                      ? QLatin1Char('(') + column +
                            like(mark(QStringLiteral("%") + c.Value + QStringLiteral("%"))) +
                            QLatin1Char(')')
                      : QLatin1Char('(') + column + QLatin1Char('=') + mark(c.Value) +
                            QLatin1Char(')'));
    }
    // MatchAll joins the conditions with and, otherwise with or; no conditions give the empty
    // text.
    return parts.join(search.MatchAll ? QStringLiteral(" and ") : QStringLiteral(" or "));
}

} // namespace

QString AdvancedFilterText(const TAdvancedSearch& search) {
    // Values are written into the text as quoted literals, so the filter needs no parameters; it
    // carries no user condition.
    const QString filter = joinConditions(search, nullptr, quoted, [](const QString& value) {
        return QStringLiteral(" like ") + value;
    });
    if (filter.isEmpty())
        return {};
    QString text = QLatin1Char('(') + filter + QLatin1Char(')');
    // The type is appended as a number only when the search is restricted to it and the type is
    // positive.
    if (search.CurrentTypeOnly && search.TypeId > 0)
        text += QStringLiteral(" and TypeId=%1").arg(search.TypeId);
    return text;
}

TCustomerQuery AdvancedQuery(TDataModule1& dm, const TAdvancedSearch& search) {
    TCustomerQuery query;
    const QString like = LikeSql(dm.UniConnection1.engine());
    // mark appends each value to Params as it is met and returns ?, so the parameters follow the
    // marks in order. like ignores its argument because LikeSql already ends in ?.
    const QString filter = joinConditions(
        search, nullptr,
        [&query](const QString& value) {
            query.Params << value;
            return QStringLiteral("?");
        },
        [&like](const QString&) { return like; });
    if (filter.isEmpty())
        return {};
    // The joined conditions are bracketed before the type and user tests are added, so an or-join
    // cannot reach past them.
    query.Where = QLatin1Char('(') + filter + QLatin1Char(')');
    if (search.CurrentTypeOnly && search.TypeId > 0) {
        query.Where += QStringLiteral(" and TypeId=?");
        query.Params << search.TypeId;
    }
    query.Where += QStringLiteral(" and UserId=?");
    query.Params << dm.UserId;
    return query;
}

std::vector<TColumnDefinition> ColumnDefinitions(TDataModule1& dm) {
    std::vector<TColumnDefinition> columns;
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select FieldName,Title,IsDisplay,IsUsed from FieldDefines "
                                   "where TableName='CustomerInfo' and UserId=?"));
    q.bind(1, dm.UserId);
    // A column counts as shown only when IsDisplay and IsUsed both read as positive numbers; a
    // failed read just ends the list early.
    while (q.step())
        columns.push_back({q.text(0), q.text(1), q.text(2).toInt() > 0 && q.text(3).toInt() > 0});
    return columns;
}

int CountCustomers(TDataModule1& dm, const TCustomerQuery& query) {
    // An empty query counts 0 without touching the database; a failed read gives -1.
    if (query.IsEmpty())
        return 0;
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select count(ID) from CustomerInfo where ") + query.Where);
    for (int i = 0; i < query.Params.size(); ++i)
        q.bind(i + 1, query.Params[i]);
    if (!q.step())
        return -1;
    return q.integer(0);
}

bool DeleteCustomers(TDataModule1& dm, const std::vector<int>& ids, QString* error) {
    db::Database& d = dm.UniConnection1;
    // All the deletions share one transaction. The loop stops at the first failure and commit then
    // does not run; the error text comes from the connection.
    db::Transaction tx(d);
    db::Statement del(d, QStringLiteral("delete from CustomerInfo where ID=? and UserId=?"));
    bool ok = tx.ok() && del.ok();
    for (int id : ids) {
        if (!ok)
            break;
        // The statement is reset before each new binding so it can run again.
        del.reset();
        ok = del.bind(1, id).bind(2, dm.UserId).exec();
    }
    ok = ok && tx.commit();
    if (!ok && error)
        *error = d.lastError();
    return ok;
}

bool ClearGroupCustomers(TDataModule1& dm, int typeId, QString* error) {
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("delete from CustomerInfo where TypeId=? and UserId=?"));
    // Deletes only the current user's rows of the group; on failure the error text comes from the
    // statement.
    if (q.bind(1, typeId).bind(2, dm.UserId).exec())
        return true;
    if (error)
        *error = q.error();
    return false;
}

bool ClearAllCustomers(TDataModule1& dm, QString* error) {
    // Deletes every one of the current user's customers, in all groups.
    db::Statement q(dm.UniConnection1, QStringLiteral("delete from CustomerInfo where UserId=?"));
    if (q.bind(1, dm.UserId).exec())
        return true;
    if (error)
        *error = q.error();
    return false;
}

} // namespace customerbook
