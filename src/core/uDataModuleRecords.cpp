// Send records: the history row of a send and its per-recipient detail rows,
// prepared in a temporary table and copied into the history after the send.

#include "uClock.h"
#include "uDataModule.h"
#include "uSchema.h"

namespace {

const QString kTmpDetails = QStringLiteral("tmpSmsRecordDetails");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Known to the identifier checks under its own name, with the columns of the
// table it copies.
void registerTmpDetails() {
    const schema::TableDef* source = schema::FindTable(QStringLiteral("SmsRecordDetails"));
    if (!source)
        return;
    schema::TableDef def = *source;
    def.name = kTmpDetails;
    def.temporary = true;
    schema::RegisterTable(def);
}

} // namespace

void TDataModule1::CreateTmpSmsRecordDetails() {
    registerTmpDetails();
    const schema::TableDef* source = schema::FindTable(QStringLiteral("SmsRecordDetails"));
    if (!source)
        return;
    // ID is the key, which on the file makes it the row id: the writer gives
    // it the position, so batch ranges and ordered copies are lookups.
    QString columns;
    for (const auto& c : source->columns) {
        if (!columns.isEmpty())
            columns += QLatin1Char(',');
        columns += c.name + QLatin1Char(' ') +
                   db::dialect::columnType(UniConnection1.engine(),
                                           c.name.compare(QLatin1String("ID"), Qt::CaseInsensitive)
                                               ? c.type
                                               : QStringLiteral("integer PRIMARY KEY"));
    }
    if (UniConnection1.exec(QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS "
                                           "tmpSmsRecordDetails (") +
                            columns + QLatin1Char(')')))
        UniConnection1.exec(QStringLiteral("delete from tmpSmsRecordDetails"));
}

int TDataModule1::SaveSmsRecord(const QString& SendType, const QString& SmsNote,
                                const QString& TimerTime, const QString& InvestReplys,
                                int TotalCount) {
    db::Statement ins(UniConnection1,
                      QStringLiteral("insert into SmsRecords (UserId,SendType,SendTime,TimerTime,"
                                     "TotalCount,SendCount,SmsNote,InvestReplys) "
                                     "values(?,?,?,?,?,0,?,?)"));
    ins.bind(1, UserId)
        .bind(2, SendType)
        .bind(3, Clock::Now().toString(kDateTimeFormat))
        .bind(4, TimerTime)
        .bind(5, TotalCount)
        .bind(6, SmsNote)
        .bind(7, InvestReplys);
    if (!ins.exec())
        return 0;
    return static_cast<int>(UniConnection1.lastInsertId());
}

QString TDataModule1::SetSmsRecordDetailSendTime(int startid, int endid, const QString& time) {
    const QString stamp = time.isEmpty() ? Clock::Now().toString(kDateTimeFormat) : time;
    // Rows are written with their position as ID (TSmsDetailWriter).
    db::Statement upd(UniConnection1, QStringLiteral("update tmpSmsRecordDetails set SendTime=? "
                                                     "where ID>=? and ID<=?"));
    upd.bind(1, stamp).bind(2, startid).bind(3, endid).exec();
    return stamp;
}

bool TDataModule1::SaveSmsRecordDetails(int recordid, int sendcount, int sentRecipients) {
    db::Transaction tx(UniConnection1);
    if (!tx.ok())
        return false;
    {
        db::Statement rec(UniConnection1,
                          QStringLiteral("update SmsRecords set SendCount=? where ID=?"));
        // Details of a history row that does not exist would be orphans.
        if (!rec.bind(1, sendcount).bind(2, recordid).exec() || UniConnection1.changes() != 1)
            return false;
    }
    // The outcome is given to the copies on the way: restamping a million
    // temporary rows first would cost a full pass that nothing reads.
    db::Statement copy(
        UniConnection1,
        QStringLiteral("insert into SmsRecordDetails (RecordId,SendTime,Success,SmsCount,"
                       "MobileNumber,SmsNote) select ?,SendTime,"
                       "case when ID<=? then 1 else Success end,SmsCount,MobileNumber,SmsNote "
                       "from tmpSmsRecordDetails order by ID"));
    if (!copy.bind(1, recordid).bind(2, sentRecipients).exec())
        return false;
    return tx.commit();
}

int TDataModule1::GetTodaySendSmsCount() {
    db::Statement q(UniConnection1, QStringLiteral("select SUM(SendCount) from SmsRecords "
                                                   "where substr(SendTime,1,10)=? and UserId=?"));
    q.bind(1, Clock::Today().toString(QStringLiteral("yyyy-MM-dd"))).bind(2, UserId);
    if (!q.step())
        return 0;
    return q.integer(0);
}
