#pragma once
// Writes the per-recipient rows of one send into tmpSmsRecordDetails through
// one prepared statement. The caller makes the table empty first
// (TDataModule1::CreateTmpSmsRecordDetails) and wraps the rows in one
// transaction.

#include "core/uDatabase.h"

#include <QString>

class TSmsDetailWriter {
public:
    // Every row of this writer carries the time of its construction.
    explicit TSmsDetailWriter(db::Database& database);

    bool ok() const { return m_insert.ok(); }
    QString error() const { return m_insert.error(); }
    const QString& SendTime() const { return m_sendTime; }

    // position: 1-based place of the recipient in the send; parts: billed
    // parts of its message; text: empty for a normal send. False on any
    // failure, so the send can stop before anything goes to the gateway.
    bool Add(int position, int parts, const QString& number, const QString& text);

private:
    QString m_sendTime;
    db::Statement m_insert;
};
