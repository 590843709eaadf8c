#include "uSmsDetailWriter.h"

#include "core/uClock.h"

namespace {

// Without ID: seats sending at once share the server's key generator, which
// never hands one ID out twice.
const QStringList& detailColumns() {
    static const QStringList columns = {QStringLiteral("RecordId"),     QStringLiteral("SendTime"),
                                        QStringLiteral("Success"),      QStringLiteral("SmsCount"),
                                        QStringLiteral("MobileNumber"), QStringLiteral("SmsNote")};
    return columns;
}

} // namespace

TSmsDetailWriter::TSmsDetailWriter(db::Database& database)
    : m_sendTime(Clock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) {
    start(database, QStringLiteral("tmpSmsRecordDetails"), false);
}

TSmsDetailWriter::TSmsDetailWriter(db::Database& database, int recordId)
    : m_sendTime(Clock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
      m_recordId(recordId) {
    start(database, QStringLiteral("SmsRecordDetails"), true);
}

void TSmsDetailWriter::start(db::Database& database, const QString& table, bool bulk) {
    m_sendTimeUtf8 = m_sendTime.toUtf8();
    if (bulk && database.engine() == db::Engine::Server) {
        m_bulk = std::make_unique<db::BulkInsert>(database, table, detailColumns());
        return;
    }
    // On the file ID is the row id of the temporary table, so batch ranges
    // and the ordered copy into the history are direct lookups.
    m_insert.emplace(database, QStringLiteral("insert into ") + table +
                                   QStringLiteral(" (ID,RecordId,SendTime,Success,SmsCount,"
                                                  "MobileNumber,SmsNote) "
                                                  "values(?1,?2,?3,'0',?4,?5,?6)"));
    // Bound values survive reset(): the record and the time are bound once.
    m_insert->bind(2, m_recordId).bind(3, m_sendTime);
}

TSmsDetailWriter::~TSmsDetailWriter() {
    Finish();
}

bool TSmsDetailWriter::ok() const {
    return m_bulk ? m_bulk->ok() : m_insert->ok();
}

QString TSmsDetailWriter::error() const {
    return m_bulk ? m_bulk->error() : m_insert->error();
}

bool TSmsDetailWriter::Add(int position, int parts, const QString& number, const QString& text) {
    if (m_finished || !ok())
        return false;
    if (m_bulk) {
        m_bulk->add(qint64(m_recordId))
            .add(QByteArrayView(m_sendTimeUtf8))
            .add(qint64(0))
            .add(qint64(parts))
            .add(number)
            .add(text);
        return m_bulk->endRow();
    }
    m_insert->reset();
    m_insert->bind(1, position).bind(4, parts).bind(5, number).bind(6, text);
    return m_insert->exec();
}

bool TSmsDetailWriter::Finish() {
    if (m_finished)
        return ok();
    m_finished = true;
    return m_bulk ? m_bulk->finish() : ok();
}
