#include "uSmsDetailWriter.h"

#include "core/uClock.h"

TSmsDetailWriter::TSmsDetailWriter(db::Database& database)
    : m_sendTime(Clock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
      // The row id is the position too, so batch ranges and the ordered copy
      // into the history are direct lookups instead of scans and sorts.
      m_insert(database, QStringLiteral("insert into tmpSmsRecordDetails (rowid,ID,RecordId,"
                                        "SendTime,Success,SmsCount,MobileNumber,SmsNote) "
                                        "values(?1,?1,0,?2,'0',?3,?4,?5)")) {
    // Bound values survive reset(): the time is bound once for all rows.
    m_insert.bind(2, m_sendTime);
}

bool TSmsDetailWriter::Add(int position, int parts, const QString& number, const QString& text) {
    if (!m_insert.ok())
        return false;
    m_insert.reset();
    m_insert.bind(1, position).bind(3, parts).bind(4, number).bind(5, text);
    return m_insert.exec();
}
