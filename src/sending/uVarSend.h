#pragma once
// The variable send and its recipient tables: two temporary tables of the
// working connection (tmpCustomerInfo from the customer book, tmpCustomerExcel
// from a workbook), columns field1 (the mobile number), field2, ... one per
// variable; the preview's table tmpSmsVarPreview; the one scan that fills,
// costs and batches every recipient; and the send on the batch driver.

#include "uNormalSend.h"

#include <QString>
#include <QStringList>

#include <vector>

class TDataModule1;

namespace VarSms {
inline const QString CustomerTable = QStringLiteral("tmpCustomerInfo");
inline const QString ExcelTable = QStringLiteral("tmpCustomerExcel");
inline const QString PreviewTable = QStringLiteral("tmpSmsVarPreview");
// The variables of the customer source: MobileNumber, Name, Appellation.
QStringList CustomerVars();
// Tables with data in their names are checked against these before use.
bool IsRecipientTable(const QString& table);
// Most variables a table can take: every row is one insert with a bound
// value per column, and SQLite binds at most 999.
constexpr int MaxVars = 999;
} // namespace VarSms

// One gateway request of a variable send.
struct TVarBatch {
    TSendBatch Range; // positions First..Last and their billed parts
    QString Params;   // "number,v1,v2;number,v1,v2"
};

// Fills table from group typeId of user userId: one row per number, the first
// customer of each number, never an empty number nor one already there.
bool AddSmsVarCustomers(TDataModule1& dm, int typeId);
// Recipients in table; 0 on any error.
int SmsVarCount(TDataModule1& dm, const QString& table);
bool ClearSmsVarRows(TDataModule1& dm, const QString& table, QString* error);
// Deletes the rows of table with the given row ids, in one transaction.
bool DeleteSmsVarRows(TDataModule1& dm, const QString& table, const std::vector<qint64>& rowKeys,
                      QString* error);

enum class TVarExcelLoad { Loaded, NoSheet, NotMobile, Failed };
// Reads the first sheet of path into tmpCustomerExcel in one pass: the first
// row names the variables, the second must start with a mobile number, every
// later row whose first cell is a new valid number is a recipient (number
// trimmed, other cells as shown). Failed: error tells why; the table is empty.
TVarExcelLoad LoadSmsVarExcel(TDataModule1& dm, const QString& path, QStringList& vars,
                              QString* error);
// What the operator is told when a sheet was not loaded (empty for Loaded);
// NotMobile is a warning, the others errors.
QString VarExcelLoadText(TVarExcelLoad load, const QString& error);

// Fills tmpSmsVarPreview with every recipient of table and its text; sum
// receives the billed parts of all. False (and an empty table) on an error.
bool FillSmsVarPreview(TDataModule1& dm, const QString& note, const QString& table,
                       const QStringList& vars, int& sum);

struct TVarSendInput : TSendOptions {
    QString Message; // the template as typed
    QString Table;   // VarSms::CustomerTable or VarSms::ExcelTable
    QStringList Vars;
};

// Runs the variable send; Sent tells that the recipient table should now be
// emptied.
TNormalSendResult RunVarSend(TDataModule1& dm, const TVarSendInput& input, INormalSendView& view);
