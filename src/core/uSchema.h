#pragma once
// The layout of the database file: tables, their declared types, the index,
// the per-connection temporary tables and the rows of a new database.

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

#include "uDatabase.h"

namespace schema {

struct ColumnDef {
    QString name;
    QString type; // declared type, default clause included
};

struct TableDef {
    QString name;
    std::vector<ColumnDef> columns;
    bool temporary = false;
};

// Permanent tables in creation order.
const std::vector<TableDef>& PermanentTables();
// Temporary tables made on each opening of the working connection.
const std::vector<TableDef>& StartupTemporaryTables();

// "CREATE [TEMPORARY ]TABLE [name] ([col] type,...)".
QString CreateStatement(const TableDef& table, db::Engine engine = db::Engine::Local);

// Looks a table up by name, ignoring letter case (permanent and startup
// temporary tables, plus any registered by later units); nullptr if unknown.
const TableDef* FindTable(const QString& name);
// Lets a unit that creates its own temporary table make it known to the
// identifier checks.
void RegisterTable(const TableDef& table);

// The spelling of a known column of table, or the empty text when the table
// or column is unknown. Identifiers that come from data pass through here.
QString KnownColumn(const QString& table, const QString& column);

// Default system parameters of a new database, in order.
const std::vector<std::pair<QString, QString>>& DefaultSystemParams();

// The layout version a file records (PRAGMA user_version) once it has been
// brought to the layout above; files made before it was recorded read 0.
inline constexpr int kLayoutVersion = 3; // 2: OptOutList; 3: SmsSendBatches.Seat

// Brings the open database to the layout above: missing tables, the indexes
// and, with a new SystemParams, the default rows, all in one transaction, so
// that a start cut off half way leaves nothing half made, then records
// kLayoutVersion. A file that already records it and lacks nothing is only
// read. The temporary tables are made either way. False, with nothing
// changed, at the first failure. onStep (tests) hears "tables-created" and
// "defaults-written" before the commit.
bool CreateTables(db::Database& database, const std::function<void(const char* step)>& onStep = {});

} // namespace schema
