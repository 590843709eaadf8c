#pragma once
// Writes the per-recipient rows of one send. By default into
// tmpSmsRecordDetails through one prepared statement, each row there as soon
// as Add returns: the caller makes the table empty first
// (TDataModule1::CreateTmpSmsRecordDetails) and wraps the rows in one
// transaction. One that writes straight into the history sends its rows as
// one COPY on the server: they are there only after Finish(), and no other
// statement may run on the connection until then.

#include "core/uDatabase.h"

#include <QString>

#include <memory>
#include <optional>

class TSmsDetailWriter {
public:
    // Every row of this writer carries the time of its construction.
    explicit TSmsDetailWriter(db::Database& database);
    // Rows of the send recordId straight into the server's SmsRecordDetails
    // (COPY), with IDs of its key generator rising in position order (another
    // seat's rows may take IDs in between). The file stages its rows instead.
    TSmsDetailWriter(db::Database& database, int recordId);
    // Finishes a COPY still open; Finish() tells whether it worked.
    ~TSmsDetailWriter();
    TSmsDetailWriter(const TSmsDetailWriter&) = delete;
    TSmsDetailWriter& operator=(const TSmsDetailWriter&) = delete;

    bool ok() const;
    QString error() const;
    const QString& SendTime() const { return m_sendTime; }

    // position: 1-based place of the recipient in the send; parts: billed
    // parts of its message; text: empty for a normal send. False on any
    // failure, so the send can stop before anything goes to the gateway.
    bool Add(int position, int parts, const QString& number, const QString& text);
    // Every row added is in its table; false when any of them is not.
    bool Finish();

private:
    void start(db::Database& database, const QString& table, bool bulk);

    QString m_sendTime;
    QByteArray m_sendTimeUtf8;
    int m_recordId = 0;
    std::optional<db::Statement> m_insert;
    std::unique_ptr<db::BulkInsert> m_bulk;
    bool m_finished = false;
};
