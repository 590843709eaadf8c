#pragma once
// Makes writes of a table fail, on either engine, so that a test can see
// what a failure half way leaves behind.

#include "core/uDatabase.h"

#include <QString>

// Every op ("insert", "update" or "delete") of a row of table for which the
// condition over new/old holds (all rows when empty) fails with message.
// The message and the condition are the test's own text, never data.
inline bool RefuseWrites(db::Database& d, const QString& table, const QString& op,
                         const QString& message, const QString& condition = QString()) {
    const QString name = QStringLiteral("refuse_%1_%2").arg(table.toLower(), op);
    if (d.engine() == db::Engine::Server) {
        const QString when =
            condition.isEmpty() ? QString() : QStringLiteral(" when (%1)").arg(condition);
        return d.exec(QStringLiteral("create function %1() returns trigger language plpgsql as "
                                     "'begin raise exception ''%2''; end'")
                          .arg(name, message)) &&
               d.exec(QStringLiteral("create trigger %1 before %2 on %3 for each row%4 "
                                     "execute function %1()")
                          .arg(name, op, table, when));
    }
    const QString when = condition.isEmpty() ? QString() : QStringLiteral(" when ") + condition;
    return d.exec(QStringLiteral("create temp trigger %1 before %2 on %3%4 begin "
                                 "select raise(abort,'%5'); end")
                      .arg(name, op, table, when, message));
}
