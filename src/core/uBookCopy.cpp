#include "uBookCopy.h"

#include "uSchema.h"

#include <QStringList>

namespace bookcopy {

namespace {

TCopyOutcome failed(const QString& why) {
    TCopyOutcome out;
    out.Result = TCopyResult::Failed;
    out.Error = why;
    return out;
}

// The columns of def that d's table has, in def's order; empty when d has
// no such table.
QStringList presentColumns(db::Database& d, const schema::TableDef& def) {
    const QStringList have = d.columnsOf(def.name);
    QStringList out;
    for (const schema::ColumnDef& c : def.columns)
        if (have.contains(c.name, Qt::CaseInsensitive))
            out << c.name;
    return out;
}

// Up to limit rows of table, each its values joined; nulls told apart from
// empty texts.
std::optional<QStringList> rowsOf(db::Database& d, const QString& table, const QStringList& columns,
                                  int limit) {
    db::Statement q(d, QStringLiteral("select %1 from %2 order by %3 limit %4")
                           .arg(columns.join(QLatin1Char(',')), table, columns.front())
                           .arg(limit));
    QStringList rows;
    while (q.step()) {
        QString row;
        for (int c = 0; c < columns.size(); ++c)
            row += (q.isNull(c) ? QStringLiteral("\x01") : q.text(c)) + QLatin1Char('\x02');
        rows << row;
    }
    if (!q.ok())
        return std::nullopt;
    return rows;
}

// The rows a new book is given, table by table, in the order rowsOf reads.
struct NewBook {
    bool Ok = false;
    std::vector<QStringList> Rows; // by position in PermanentTables()
};

const NewBook& newBook() {
    static const NewBook book = [] {
        NewBook b;
        db::Database fresh;
        if (!fresh.open(QStringLiteral(":memory:"), QByteArray()) || !schema::CreateTables(fresh))
            return b;
        for (const schema::TableDef& t : schema::PermanentTables()) {
            QStringList columns;
            for (const schema::ColumnDef& c : t.columns)
                columns << c.name;
            const std::optional<QStringList> rows = rowsOf(fresh, t.name, columns, 1000000);
            if (!rows)
                return b;
            b.Rows.push_back(*rows);
        }
        b.Ok = true;
        return b;
    }();
    return book;
}

// A server hands out IDs from a sequence of its own, which copied rows
// with their IDs leave behind: set it past the highest one. The file takes
// the next ID from the rows themselves.
bool continueIdsAfterCopy(db::Database& d, const schema::TableDef& def) {
    if (d.engine() != db::Engine::Server)
        return true;
    for (const schema::ColumnDef& c : def.columns) {
        if (!db::dialect::columnType(db::Engine::Server, c.type)
                 .contains(QLatin1String("IDENTITY"), Qt::CaseInsensitive))
            continue;
        const QString table = def.name.toLower();
        const QString column = c.name.toLower();
        db::Statement q(d, QStringLiteral("select setval(pg_get_serial_sequence('%1','%2'),"
                                          "coalesce(max(%2),0)+1,false) from %1")
                               .arg(table, column));
        if (!q.exec())
            return false;
    }
    return true;
}

// Whether d has every permanent table already. Laying out a connection
// twice would fail on the temporary tables the first time made.
bool laidOut(db::Database& d) {
    bool ok = false;
    const QStringList objects = d.schemaObjects(&ok);
    if (!ok)
        return false;
    for (const schema::TableDef& t : schema::PermanentTables())
        if (!objects.contains(t.name.toLower()))
            return false;
    return true;
}

// A source read as of one moment, whatever others write meanwhile.
bool beginSnapshot(db::Database& d) {
    if (d.engine() == db::Engine::Server)
        return d.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
    return true; // the file's read lock, taken at the first read, holds the snapshot
}

} // namespace

bool IsServerUrl(const QString& where) {
    return where.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           where.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

std::optional<bool> HoldsData(db::Database& d) {
    const NewBook& fresh = newBook();
    if (!fresh.Ok)
        return std::nullopt;
    const std::vector<schema::TableDef>& tables = schema::PermanentTables();
    for (size_t i = 0; i < tables.size(); ++i) {
        const QStringList columns = presentColumns(d, tables[i]);
        if (columns.isEmpty())
            continue;
        QStringList expected = fresh.Rows[i];
        if (size_t(columns.size()) != tables[i].columns.size()) {
            // A table of an older layout: only an empty one can be new.
            expected.clear();
        }
        const std::optional<QStringList> rows =
            rowsOf(d, tables[i].name, columns, int(expected.size()) + 1);
        if (!rows)
            return std::nullopt;
        if (*rows != expected)
            return true;
    }
    return false;
}

TCopyOutcome CopyBook(db::Database& source, db::Database& target, TTargetRule rule,
                      const std::function<void(const char* step)>& onStep) {
    if (!source.isOpen() || !target.isOpen())
        return failed(QStringLiteral("数据库未打开"));
    // Rows of an open transaction may yet be rolled back; the target's own
    // would be committed with the copy.
    if (source.inTransaction() || target.inTransaction())
        return failed(QStringLiteral("数据库正在进行其他操作，请稍后再试"));

    db::Transaction snapshot(source);
    if (!snapshot.ok() || !beginSnapshot(source))
        return failed(source.lastError());
    if (source.columnsOf(QStringLiteral("SystemParams")).isEmpty())
        return failed(QStringLiteral("来源不是本程序的数据库"));

    db::Transaction tx(target);
    if (!tx.ok())
        return failed(target.lastError());
    // Other seats on a server book wait for the copy instead of writing
    // rows it would delete or that would land among the copied ones; their
    // reads go on from the book as it was.
    if (target.engine() == db::Engine::Server && laidOut(target)) {
        QStringList tables;
        for (const schema::TableDef& def : schema::PermanentTables())
            tables << def.name;
        if (!target.exec(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE")
                             .arg(tables.join(QLatin1Char(',')))))
            return failed(target.lastError());
    }
    if (rule == TTargetRule::MustBeEmpty) {
        if (!laidOut(target) && !schema::CreateTables(target))
            return failed(target.lastError());
        const std::optional<bool> holds = HoldsData(target);
        if (!holds)
            return failed(target.lastError());
        if (*holds) {
            TCopyOutcome out;
            out.Result = TCopyResult::TargetHoldsData;
            return out;
        }
    }

    TCopyOutcome out;
    for (const schema::TableDef& def : schema::PermanentTables()) {
        // The new book's rows and the replaced book's alike give way.
        if (!target.exec(QStringLiteral("delete from ") + def.name))
            return failed(target.lastError());
        const QStringList have = source.columnsOf(def.name);
        if (have.isEmpty())
            continue; // a source of an older layout: the table stays empty
        QStringList columns;
        for (const QString& name : have) {
            // Names come from the source: only known ones reach SQL text,
            // and a column that has no place here fails the copy.
            const QString known = schema::KnownColumn(def.name, name);
            if (known.isEmpty())
                return failed(QStringLiteral("来源的表 %1 有本程序不认识的列 %2")
                                  .arg(def.name, name.left(64)));
            columns << known;
        }
        db::Statement sel(
            source,
            QStringLiteral("select %1 from %2").arg(columns.join(QLatin1Char(',')), def.name));
        db::BulkInsert ins(target, def.name, columns);
        if (!sel.ok())
            return failed(sel.error());
        while (ins.ok() && sel.step()) {
            for (int c = 0; c < columns.size(); ++c) {
                if (sel.isNull(c))
                    ins.addNull();
                else
                    ins.add(sel.utf8(c));
            }
            if (!ins.endRow())
                break;
            ++out.Rows;
        }
        if (!sel.ok())
            return failed(sel.error());
        if (!ins.ok() || !ins.finish())
            return failed(QStringLiteral("表 %1：%2").arg(def.name, ins.error()));
        if (!continueIdsAfterCopy(target, def))
            return failed(target.lastError());
        if (onStep)
            onStep("table-copied");
    }
    if (!tx.commit())
        return failed(target.lastError());
    out.Result = TCopyResult::Copied;
    return out;
}

} // namespace bookcopy
