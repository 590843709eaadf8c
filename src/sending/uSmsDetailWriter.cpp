#include "uSmsDetailWriter.h"

#include "core/uClock.h"

TSmsDetailWriter::TSmsDetailWriter(db::Database& database)
    : m_sendTime(Clock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
      m_insert(database, QStringLiteral("insert into tmpSmsRecordDetails (ID,RecordId,SendTime,"
                                        "Success,SmsCount,MobileNumber,SmsNote) "
                                        "values(?,0,?,'0',?,?,?)")) {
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
