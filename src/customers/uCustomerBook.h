#pragma once
// What the customer page asks of the store: the statements behind its grid
// (a group, a keyword search, an advanced search, a month view), their counts,
// and the clearing and deleting of customers. Every statement is limited to
// the logged-in user and takes its values as bound parameters.

#include "core/uDatabase.h"

#include <QString>
#include <QVariantList>

#include <vector>

class TDataModule1;

// The condition of a grid statement over CustomerInfo.
struct TCustomerQuery {
    QString Where;       // with "?" marks; empty: no rows at all
    QVariantList Params; // values for the marks, in order
    bool IsEmpty() const { return Where.isEmpty(); }
};

namespace customerbook {

// A CustomerInfo column as SQL text that both engines take; empty when name
// is none of its columns (names from controls and FieldDefines are data).
QString ColumnSql(const QString& name);

// " like ?" for a pattern of the operator's: "%" and "_" are the only
// wildcards and ASCII letters match either case, as the file's LIKE does.
QString LikeSql(db::Engine engine);

// The customers filed directly in group typeId.
TCustomerQuery GroupQuery(int typeId);

// Keyword search over the displayed and enabled fields. currentTypeId 0 means
// all groups of the user. ok is false when the field list could not be read
// (the grid then stays as it was). No searchable field gives an empty query.
TCustomerQuery KeywordQuery(TDataModule1& dm, int currentTypeId, const QString& keyword, bool* ok);

// SQL over a date column, by the one rule of what a date is (DateMonthDay,
// core/uSqlFunctions.h: the zero date "1899-12-30", empty and malformed
// values are none). Every query of a date field goes through these. column
// must be a checked column name.
// Its month "MM" and its month and day "MM-dd", NULL for no date: no
// comparison with them holds for a value that is no date.
QString MonthExpression(const QString& column);
QString MonthDayExpression(const QString& column);

// Customers of the user whose date field lies in month (1-12) of any year.
TCustomerQuery MonthQuery(TDataModule1& dm, const QString& fieldName, int month);

// One condition of the advanced search.
struct TCondition {
    QString Column;
    QString Value;
};
struct TAdvancedSearch {
    std::vector<TCondition> Conditions; // in control order, empty values left out
    bool MatchAll = true;
    bool Like = true;
    bool CurrentTypeOnly = true;
    int TypeId = 0;
};
// The filter of an advanced search; empty when there is no condition.
TCustomerQuery AdvancedQuery(TDataModule1& dm, const TAdvancedSearch& search);
// The same filter as readable SQL text, values quoted as literals.
QString AdvancedFilterText(const TAdvancedSearch& search);

// How a grid column is shown, from the user's field definitions.
struct TColumnDefinition {
    QString FieldName;
    QString Title;
    bool Visible = false; // displayed and enabled
};
std::vector<TColumnDefinition> ColumnDefinitions(TDataModule1& dm);

// Number of rows of the query; -1 on failure.
int CountCustomers(TDataModule1& dm, const TCustomerQuery& query);

// Deletes the customers with these IDs in one transaction; false (and nothing
// deleted) on failure, with the reason in error.
bool DeleteCustomers(TDataModule1& dm, const std::vector<int>& ids, QString* error);
// Customers filed directly in the group, or all of the user's customers.
bool ClearGroupCustomers(TDataModule1& dm, int typeId, QString* error);
bool ClearAllCustomers(TDataModule1& dm, QString* error);

} // namespace customerbook
