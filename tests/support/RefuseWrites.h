#pragma once
// Makes the database refuse a write with a message, on either engine, so that
// a test can fail a statement at a chosen point.

#include "core/uDatabase.h"

#include <QString>

// event is INSERT, UPDATE or DELETE; when, if given, a condition over the
// row's new.* or old.* columns. message must hold no quote and no "%".
inline bool RefuseWrites(db::Database& d, const QString& name, const QString& event,
                         const QString& table, const QString& message,
                         const QString& when = QString()) {
    if (d.engine() == db::Engine::Server) {
        return d.exec(QStringLiteral("CREATE FUNCTION ") + name +
                      QStringLiteral("() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                                     "RAISE EXCEPTION '") +
                      message + QStringLiteral("'; END $f$")) &&
               d.exec(QStringLiteral("CREATE TRIGGER ") + name + QStringLiteral(" BEFORE ") +
                      event + QStringLiteral(" ON ") + table + QStringLiteral(" FOR EACH ROW ") +
                      (when.isEmpty() ? QString() : QStringLiteral("WHEN (") + when + ") ") +
                      QStringLiteral("EXECUTE FUNCTION ") + name + QStringLiteral("()"));
    }
    return d.exec(QStringLiteral("CREATE TEMP TRIGGER ") + name + QStringLiteral(" BEFORE ") +
                  event + QStringLiteral(" ON ") + table + QLatin1Char(' ') +
                  (when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when + ' ') +
                  QStringLiteral("BEGIN SELECT RAISE(ABORT,'") + message +
                  QStringLiteral("'); END"));
}

inline bool StopRefusing(db::Database& d, const QString& name, const QString& table) {
    if (d.engine() == db::Engine::Server)
        return d.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + name + QStringLiteral(" ON ") +
                      table) &&
               d.exec(QStringLiteral("DROP FUNCTION IF EXISTS ") + name + QStringLiteral("()"));
    return d.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + name);
}
