/*
 * Builds and sends variable messages from recipient tables that hold the number in field1 and
 * variable values in later fieldK columns, keyed by RowNo, filled from customers by
 * AddSmsVarCustomers or from a workbook by LoadSmsVarExcel. forEachRecipient is the one fill
 * behind FillSmsVarPreview and CalVarSmsCostCount, so preview, cost and send agree on text and
 * parts. RunVarSend runs the checks, deletes opted-out rows, writes detail rows and batch
 * parameters in one transaction, checks the balance and hands the batches to SendPlanned.
 * Everything runs on dm.UniConnection1, whose temporary tables persist between calls.
 */
#include "uVarSend.h"

#include "core/Common.h"
#include "core/uDataModule.h"
#include "core/uInputBlocker.h"
#include "files/uWorkbookReader.h"
#include "gateway/uSmsInterface.h"
#include "uMobileNoFilter.h"
#include "uOptOutList.h"
#include "uSendChecks.h"
#include "uSmsDetailWriter.h"
#include "uVarSmsTemplate.h"

#include <functional>
#include <optional>

QStringList VarSms::CustomerVars() {
    // Variable names of the customer table, in the order AddSmsVarCustomers fills field1 to field3
    // from MobileNumber, Name and Appellation.
    return {QStringLiteral("手机"), QStringLiteral("姓名"), QStringLiteral("称呼")};
}

bool VarSms::IsRecipientTable(const QString& table) {
    // The functions below that take a table name check it here first, since the name is spliced
    // into SQL text; any other name fails or counts 0.
    return table == CustomerTable || table == ExcelTable;
}

namespace {

QString fieldName(int k) {
    return QStringLiteral("field") + QString::number(k);
}

// "field1,field2,...,fieldN"
QString fieldList(int n) {
    // fieldList(3) gives field1,field2,field3; fieldList(0) gives an empty string, so callers pass
    // at least 1.
    QString out;
    for (int k = 1; k <= n; ++k) {
        if (k > 1)
            out += QLatin1Char(',');
        out += fieldName(k);
    }
    return out;
}

// Recipient and preview tables keep the order rows came in by RowNo, the
// row id on the file.
const QString kRowKey = QStringLiteral("RowNo");

QString fieldType(db::Database& d) {
    return db::dialect::columnType(d.engine(), QStringLiteral("ntext"));
}

// Made when missing (temporary tables live as long as the connection), else
// emptied.
bool makeEmptyTempTable(db::Database& d, const QString& table, const QString& fields) {
    // An existing table keeps the columns it had, whatever fields asks for, which is why
    // CreateSmsVarTempTable counts and adds columns afterwards. The delete runs only when the
    // create succeeded.
    return d.exec(QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS ") + table +
                  QLatin1Char('(') + kRowKey + QLatin1Char(' ') +
                  db::dialect::columnType(d.engine(), QStringLiteral("integer PRIMARY KEY")) +
                  QLatin1Char(',') + fields + QLatin1Char(')')) &&
           d.exec(QStringLiteral("delete from ") + table);
}

// Value columns of a recipient table: all but the key; -1 when unreadable.
int fieldCount(db::Database& d, const QString& table) {
    // limit 0 reads no row but still exposes the column list; e.g. RowNo,field1,field2 gives 2.
    db::Statement cols(d, QStringLiteral("select * from ") + table + QStringLiteral(" limit 0"));
    return cols.ok() ? cols.columnCount() - 1 : -1;
}

// The recipient: position (from 1), number, filled text, values, parts.
using TRecipientVisit = std::function<bool(int n, const QString& number, const QString& text,
                                           const QString& values, int parts)>;

// The one fill behind the preview, the cost and the send: every recipient of
// table in table order.
bool forEachRecipient(TDataModule1& dm, const QString& note, const QString& table,
                      const QStringList& vars, const TRecipientVisit& visit) {
    if (!VarSms::IsRecipientTable(table))
        return false;
    const TVarSmsTemplate templ(note, vars);
    // At least field1 is selected even with no variables, so each recipient still has its number
    // as column 0.
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select ") + fieldList(qMax(1, static_cast<int>(vars.size()))) +
                        QStringLiteral(" from ") + table + QStringLiteral(" order by ") + kRowKey);
    if (!q.ok())
        return false;
    QString text;
    QString values;
    int n = 0;
    int len = 0;
    // n counts from 1 in RowNo order: the same positions CalVarSmsCostCount uses for batch ranges
    // and detail rows.
    while (q.step()) {
        ++n;
        templ.VarRegExReplace([&q](int k) { return q.text(k); }, text, values);
        const int parts = dm.CalSmsCostCount(text, len);
        // A false from visit stops the walk and fails the whole fill.
        if (!visit(n, q.text(0), text, values, parts))
            return false;
        if (n % 20000 == 0)
            TInputBlocker::PumpEvents();
    }
    // step returns false both at the end and on an error; q.ok() tells them apart. An empty table
    // visits nobody and succeeds.
    return q.ok();
}

} // namespace

bool TDataModule1::CreateSmsVarTempTable(const QString& tblname, const QStringList& lstfields) {
    if (!VarSms::IsRecipientTable(tblname))
        return false;
    // An empty variable list still makes field1 for the number; more than VarSms::MaxVars columns
    // are refused before any table is touched.
    const int n = qMax(1, static_cast<int>(lstfields.size()));
    if (n > VarSms::MaxVars)
        return false;
    db::Database& d = UniConnection1;
    QString defs;
    for (int k = 1; k <= n; ++k)
        defs += (k > 1 ? QStringLiteral(",") : QString()) + fieldName(k) + QLatin1Char(' ') +
                fieldType(d);
    if (!makeEmptyTempTable(d, tblname, defs))
        return false;
    // The table may already exist with fewer columns: two left from an earlier list and four names
    // now give have = 2, and field3 and field4 are added.
    const int have = fieldCount(d, tblname);
    if (have < 0)
        return false;
    // Columns only grow; a wider earlier use keeps its surplus columns.
    for (int k = have + 1; k <= n; ++k) {
        if (!d.exec(QStringLiteral("alter table ") + tblname + QStringLiteral(" add column ") +
                    fieldName(k) + QLatin1Char(' ') + fieldType(d)))
            return false;
    }
    return true;
}

QString TDataModule1::MakeVarSmsSendNote(const QString& SmsNote, const QStringList& ListFields) {
    return TVarSmsTemplate(SmsNote, ListFields).SendNote();
}

QString TDataModule1::MakeVarSmsNote(const QString& SmsNote, const QStringList& ListFields,
                                     const QStringList& row) {
    // row.value gives an empty string past the row's end, so a short row fills its missing
    // variables with nothing.
    QString text;
    QString values;
    TVarSmsTemplate(SmsNote, ListFields)
        .VarRegExReplace([&row](int k) { return row.value(k); }, text, values);
    return text;
}

int TDataModule1::CalVarSmsCostCount(const QString& SmsNote, const QString& TableName,
                                     const QStringList& ListFields,
                                     std::vector<TVarBatch>& lstparams, int& tocount, bool* ok) {
    // On failure lstparams is cleared and *ok (when given) is false, but the returned total and
    // tocount keep what was counted before the failure, so callers must go by ok.
    tocount = 0;
    lstparams.clear();
    int result = 0;
    // The detail table is emptied before the transaction opens; the writer then adds one row per
    // recipient inside tx.
    CreateTmpSmsRecordDetails();
    // A setting below 1 still gives batches of one recipient.
    const int batchSize = qMax(1, SmsSendNumberCountVar());
    db::Transaction tx(UniConnection1);
    TSmsDetailWriter writer(UniConnection1);
    TVarBatch batch;
    const bool filled = tx.ok() && writer.ok() &&
                        forEachRecipient(*this, SmsNote, TableName, ListFields,
                                         [&](int n, const QString& number, const QString& text,
                                             const QString& values, int parts) {
                                             result += parts;
                                             // Params joins recipients as number,values separated
                                             // by ';'; Range holds first and last position and the
                                             // summed parts. E.g. batchSize 2 and five recipients
                                             // give positions 1-2 and 3-4 here and 5 after the
                                             // walk.
                                             if (batch.Params.isEmpty())
                                                 batch.Range.First = n;
                                             else
                                                 batch.Params += QLatin1Char(';');
                                             batch.Params += number + QLatin1Char(',') + values;
                                             batch.Range.Last = n;
                                             batch.Range.Parts += parts;
                                             if (n % batchSize == 0) {
                                                 lstparams.push_back(std::move(batch));
                                                 batch = TVarBatch();
                                             }
                                             tocount = n;
                                             // The batch may already be pushed when this write
                                             // fails; lstparams is still emptied below, since the
                                             // fill then fails.
                                             return writer.Add(n, parts, number, text);
                                         });
    if (!batch.Params.isEmpty())
        lstparams.push_back(std::move(batch));
    const bool committed = filled && tx.commit();
    if (!committed) {
        tx.rollback();
        lstparams.clear();
    }
    if (ok)
        *ok = committed;
    return result;
}

// Appends rather than replaces: numbers already in tmpCustomerInfo are skipped, so adding a second
// customer type adds only new numbers. The is-not-null filter matters because one NULL in a NOT IN
// list makes the test unknown for every row. Two customers with one number, IDs 5 and 9, insert
// only ID 5.
bool AddSmsVarCustomers(TDataModule1& dm, int typeId) {
    // The first customer of each number; an empty number is no recipient.
    db::Statement ins(
        dm.UniConnection1,
        QStringLiteral("insert into tmpCustomerInfo (field1,field2,field3) "
                       "select MobileNumber,Name,Appellation from CustomerInfo "
                       "where ID in (select min(ID) from CustomerInfo "
                       "where TypeId=?1 and UserId=?2 and trim(coalesce(MobileNumber,''))<>'' "
                       "group by MobileNumber) "
                       "and MobileNumber not in (select field1 from tmpCustomerInfo "
                       "where field1 is not null) order by ID"));
    ins.bind(1, typeId).bind(2, dm.UserId);
    return ins.exec();
}

int SmsVarCount(TDataModule1& dm, const QString& table) {
    if (!VarSms::IsRecipientTable(table))
        return 0;
    // count(field1) skips rows whose number is NULL; a failed query counts 0.
    db::Statement q(dm.UniConnection1, QStringLiteral("select count(field1) from ") + table);
    return q.step() ? static_cast<int>(q.int64(0)) : 0;
}

bool ClearSmsVarRows(TDataModule1& dm, const QString& table, QString* error) {
    if (!VarSms::IsRecipientTable(table))
        return false;
    if (dm.UniConnection1.exec(QStringLiteral("delete from ") + table))
        return true;
    if (error)
        *error = dm.UniConnection1.lastError();
    return false;
}

bool DeleteSmsVarRows(TDataModule1& dm, const QString& table, const std::vector<qint64>& rowKeys,
                      QString* error) {
    if (!VarSms::IsRecipientTable(table))
        return false;
    db::Database& d = dm.UniConnection1;
    // All keys go through one transaction, so any failed delete rolls back the earlier ones and
    // the table loses all or none. An empty key list commits nothing and succeeds.
    db::Transaction tx(d);
    db::Statement del(d, QStringLiteral("delete from ") + table + QStringLiteral(" where ") +
                             kRowKey + QStringLiteral("=?"));
    bool ok = tx.ok() && del.ok();
    for (size_t i = 0; ok && i < rowKeys.size(); ++i) {
        del.reset();
        del.bind(1, rowKeys[i]);
        ok = del.exec();
    }
    if (ok && tx.commit())
        return true;
    // A statement that failed to prepare reports its own error; otherwise the connection's last
    // error is reported.
    if (error)
        *error = del.ok() ? d.lastError() : del.error();
    tx.rollback();
    return false;
}

TVarExcelLoad LoadSmsVarExcel(TDataModule1& dm, const QString& path, QStringList& vars,
                              QString* error) {
    // vars is cleared on entry and on every failure, and set to the padded header only when the
    // load succeeds.
    vars.clear();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        vars.clear();
        return TVarExcelLoad::Failed;
    };
    TWorkbookReader reader;
    if (!reader.Open(path))
        return fail(reader.Error());
    // A workbook without sheets returns NoSheet without touching any table or setting error.
    if (reader.SheetNames().isEmpty())
        return TVarExcelLoad::NoSheet;

    db::Database& d = dm.UniConnection1;
    std::optional<db::Transaction> tx;
    std::optional<db::Statement> ins;
    QStringList header;
    int width = 0;     // columns the insert fills
    int tableCols = 0; // columns the table has
    bool checked = false;
    bool notMobile = false;
    QString why;
    // Numbers already inserted: a repeated number keeps only its first row.
    TMobileNoDict taken;
    QStringList cells;
    // One pass: the header names the variables, the second row is checked
    // before the table is made, and a row wider than any before widens it.
    auto widen = [&](int to) {
        // widen(to) raises table and insert together: with width 3, a row of 5 cells pads header
        // to 5 names, adds field4 and field5 if the table lacks them and prepares a 5-value
        // insert. Rows already inserted keep NULL in the new columns.
        if (to > VarSms::MaxVars) {
            why = QStringLiteral("表格有%1列，最多只能使用%2列").arg(to).arg(VarSms::MaxVars);
            return false;
        }
        while (header.size() < to)
            header << QString();
        for (; tableCols < to; ++tableCols) {
            if (!d.exec(QStringLiteral("alter table tmpCustomerExcel add column ") +
                        fieldName(tableCols + 1) + QLatin1Char(' ') + fieldType(d))) {
                why = d.lastError();
                return false;
            }
        }
        width = to;
        QString marks;
        for (int k = 1; k <= width; ++k)
            marks += k > 1 ? QStringLiteral(",?") : QStringLiteral("?");
        ins.reset();
        ins.emplace(d, QStringLiteral("insert into tmpCustomerExcel (") + fieldList(width) +
                           QStringLiteral(") values(") + marks + QLatin1Char(')'));
        if (!ins->ok()) {
            why = ins->error();
            return false;
        }
        return true;
    };
    const bool read = reader.ReadRows(0, [&](const TWorkbookRow& row) {
        // Row 0 is the header; each cell text names a variable, blank names included.
        if (row.Index == 0) {
            for (const TWorkbookCell& c : row.Cells)
                header << c.Text;
            return true;
        }
        if (!checked) {
            checked = true;
            // The first data row must be the sheet's row with index 1 and start with a mobile
            // number; otherwise the whole file is NotMobile.
            if (row.Index != 1 || !TDataModule1::IsMobileNo(row.Text(0))) {
                notMobile = true;
                return false;
            }
            // n is the wider of header and first row, at least 1: 2 header names and 4 cells give
            // 4 columns, two of them with empty names.
            const int n = qMax<int>(1, static_cast<int>(qMax(header.size(), row.Cells.size())));
            if (n > VarSms::MaxVars) {
                why = QStringLiteral("表格有%1列，最多只能使用%2列").arg(n).arg(VarSms::MaxVars);
                return false;
            }
            while (header.size() < n)
                header << QString();
            // The table is made and emptied before the transaction opens; columns added later by
            // widen run inside it.
            if (!dm.CreateSmsVarTempTable(VarSms::ExcelTable, header)) {
                why = d.lastError();
                return false;
            }
            tx.emplace(d);
            if (!tx->ok()) {
                why = d.lastError();
                return false;
            }
            // A table left wider by an earlier load is counted, so widen adds only the columns it
            // lacks.
            tableCols = fieldCount(d, VarSms::ExcelTable);
            if (!widen(n))
                return false;
        }
        // After the first data row, rows whose first cell is no mobile number are skipped; the
        // stored number is trimmed.
        if (!TDataModule1::IsMobileNo(row.Text(0)))
            return true;
        const QString number = TrimBlanks(row.Text(0)).toString();
        if (!taken.insert(number))
            return true;
        if (row.Cells.size() > width && !widen(static_cast<int>(row.Cells.size())))
            return false;
        ins->reset();
        ins->bind(1, number);
        // Cell 0 is the number in field1; cells 1 to width-1 go to field2 onwards.
        for (int k = 1; k < width; ++k)
            ins->bind(k + 1, row.Text(k));
        if (!ins->exec()) {
            why = ins->error();
            return false;
        }
        return true;
    });
    // A header-only sheet ends the read with checked still false and also counts as NotMobile,
    // with no error text.
    if (notMobile || (read && !checked)) {
        ins.reset();
        tx.reset();
        return TVarExcelLoad::NotMobile;
    }
    if (!read && why.isEmpty())
        why = reader.Error();
    ins.reset();
    // With any reason or a failed commit the Excel table is emptied, so no partial load remains
    // for the grid or a send.
    if (!why.isEmpty() || !tx || !tx->commit()) {
        if (why.isEmpty())
            why = d.lastError();
        tx.reset();
        ClearSmsVarRows(dm, VarSms::ExcelTable, nullptr);
        return fail(why);
    }
    vars = header;
    return TVarExcelLoad::Loaded;
}

QString VarExcelLoadText(TVarExcelLoad load, const QString& error) {
    switch (load) {
    case TVarExcelLoad::Loaded:
        return QString();
    case TVarExcelLoad::NoSheet:
        return QStringLiteral("选择的文件无数据！");
    case TVarExcelLoad::NotMobile:
        return QStringLiteral("文件的第一列必须为手机号码！");
    case TVarExcelLoad::Failed:
        break;
    }
    // Failed shows the error after a fixed prefix; Loaded yields an empty string.
    return QStringLiteral("无法打开文件>>") + error;
}

bool FillSmsVarPreview(TDataModule1& dm, const QString& note, const QString& table,
                       const QStringList& vars, int& sum) {
    // sum adds the billed parts of every filled message and is reset to 0 on failure, so a failed
    // preview never shows a partial cost.
    sum = 0;
    db::Database& d = dm.UniConnection1;
    // field2 is text: a filled message such as "0012" must stay as it is.
    if (!makeEmptyTempTable(d, VarSms::PreviewTable,
                            QStringLiteral("field1 ") + fieldType(d) + QStringLiteral(",field2 ") +
                                db::dialect::columnType(d.engine(), QStringLiteral("text"))))
        return false;
    db::Transaction tx(d);
    db::Statement ins(d,
                      QStringLiteral("insert into tmpSmsVarPreview (field1,field2) values(?,?)"));
    const bool filled = tx.ok() && ins.ok() &&
                        forEachRecipient(dm, note, table, vars,
                                         [&](int, const QString& number, const QString& text,
                                             const QString&, int parts) {
                                             sum += parts;
                                             ins.reset();
                                             ins.bind(1, number).bind(2, text);
                                             return ins.exec();
                                         });
    if (filled && tx.commit())
        return true;
    tx.rollback();
    sum = 0;
    return false;
}

namespace {

// Deletes the rows whose number TOptOutList leaves out and sets skipped to how many were left out.
// Keys and numbers are read in RowNo order, so index i of one matches index i of the other.
bool leaveOutOptedOut(TDataModule1& dm, const QString& table, int& skipped) {
    skipped = 0;
    if (!VarSms::IsRecipientTable(table))
        return false;
    std::vector<qint64> rowKeys;
    QStringList numbers;
    {
        db::Statement q(dm.UniConnection1, QStringLiteral("select ") + kRowKey +
                                               QStringLiteral(",field1 from ") + table +
                                               QStringLiteral(" order by ") + kRowKey);
        while (q.step()) {
            rowKeys.push_back(q.int64(0));
            numbers << q.text(1);
        }
        if (!q.ok())
            return false;
    }
    int left = 0;
    const QStringList kept = TOptOutList(dm).LeaveOut(numbers, left);
    // Nobody listed: nothing is deleted.
    if (left == 0)
        return true;
    std::vector<qint64> listed;
    // The walk takes kept to be numbers in the same order with the listed ones removed: numbers
    // A,B,C and kept A,C list only B's key.
    for (qsizetype i = 0, k = 0; i < numbers.size(); ++i) {
        if (k < kept.size() && kept[k] == numbers[i])
            ++k;
        else
            listed.push_back(rowKeys[i]);
    }
    // skipped is set even when the delete fails; the caller then stops with an error.
    skipped = left;
    return DeleteSmsVarRows(dm, table, listed, nullptr);
}

} // namespace

TNormalSendResult RunVarSend(TDataModule1& dm, const TVarSendInput& input, INormalSendView& view) {
    TNormalSendResult result;
    // An empty recipient table is refused before any other check runs.
    if (SmsVarCount(dm, input.Table) == 0) {
        view.Warn(QStringLiteral("请设置接收短信的手机号码！"), TNormalSendFocus::None);
        result.Check = TSendCheck::Refused;
        return result;
    }
    QString note = VarSendNote(input.Message);
    TSendOptions options = input;
    if (!CheckBeforeSend(dm, note, options)) {
        result.Check = TSendCheck::Refused;
        return result;
    }
    // CheckSendOptions fills both times: recordTime for the record, gatewayTime for each gateway
    // request.
    QString recordTime;
    QString gatewayTime;
    result.Check = CheckSendOptions(note, options, view, recordTime, gatewayTime);
    if (result.Check != TSendCheck::Passed)
        return result;

    TInputBlocker block;
    TSendProgressShown shown(view);
    // Listed numbers leave the recipient table before anything is counted, so
    // they are neither billed nor in the history of the send.
    if (!leaveOutOptedOut(dm, input.Table, result.SkippedOptOut)) {
        view.Err(QStringLiteral("保存短信记录失败！"));
        return result;
    }
    // If every number was listed, the send is refused and the operator told how many were skipped.
    if (SmsVarCount(dm, input.Table) == 0) {
        view.Warn(QStringLiteral("所有号码均已退订，没有可发送的号码！") +
                      SkippedOptOutText(result.SkippedOptOut),
                  TNormalSendFocus::None);
        result.Check = TSendCheck::Refused;
        return result;
    }
    std::vector<TVarBatch> batches;
    int tocount = 0;
    bool prepared = false;
    // Writes the detail rows and splits the recipients into batches in one transaction; total is
    // the sum of billed parts, checked below against the remaining count before SendPlanned is
    // called.
    const int total =
        dm.CalVarSmsCostCount(note, input.Table, input.Vars, batches, tocount, &prepared);
    result.Total = total;
    if (!prepared) {
        view.Err(QStringLiteral("保存短信记录失败！"));
        return result;
    }
    if (TSmsInterface::GetSmsRemainCount(input.ProductIndex) < total) {
        view.Warn(QStringLiteral("短信余量不足！"), TNormalSendFocus::Message);
        result.Check = TSendCheck::Refused;
        return result;
    }

    const QString msg = dm.MakeVarSmsSendNote(note, input.Vars);
    TSendPlan plan;
    plan.Record = {input.Invest ? QStringLiteral("3") : QStringLiteral("2"), note, recordTime,
                   input.InvestReplys, total};
    for (const TVarBatch& b : batches)
        plan.Batches.push_back(b.Range);
    // The detail rows are in tmpSmsRecordDetails already: no WriteRows.
    plan.Payload = [&](int k) { return batches[k].Params; };
    plan.Send = [&](const QString& params) {
        TBatchReply reply;
        // The call's result becomes reply.Error, and the outcome is written into reply.Outcome.
        reply.Error = TSmsInterface::SendSmsVar(input.ProductIndex, params, msg, gatewayTime, false,
                                                &reply.Outcome);
        return reply;
    };
    return SendPlanned(dm, plan, view, result.SkippedOptOut);
}
