/*
 * Implements the file side of db::Database, Statement and Transaction on the sqlite3/SQLCipher C
 * API; most calls first hand off to the server helpers when a PostgreSQL connection (m_pg) is
 * held. Database::open opens or creates the file, marks it live, installs the program's SQL
 * functions, applies key and page size, then proves them with a read; on each failure it closes
 * and keeps the path and the error. Errors live on the Database, and check() copies them into a
 * Statement, whose ok() then stays false. Transaction tracks nesting in m_depth: depth 1 uses
 * BEGIN/COMMIT, deeper guards use savepoints named spN.
 */
#include "uDatabase.h"

#include "uSafeFile.h"
#include "uSqlFunctions.h"

// Defined before the header so that it declares sqlite3_key, which open() calls.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

namespace db {

namespace {
// The explicit byte count keeps text that holds NUL bytes whole.
QString fromUtf8(const unsigned char* s, int bytes) {
    return QString::fromUtf8(reinterpret_cast<const char*>(s), bytes);
}
} // namespace

Database::~Database() {
    close();
}

bool Database::open(const QString& path, const QByteArray& key) {
    // Drops any earlier file or server connection, so one Database can be reopened on another
    // path.
    close();
    m_path = path;
    sqlite3* handle = nullptr;
    const QByteArray p = path.toUtf8();
    // CREATE makes a missing file, which is why callers check that a file exists before opening
    // it; FULLMUTEX serializes use of the handle across threads.
    int rc = sqlite3_open_v2(p.constData(), &handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still return a handle; storing it lets setError read its message and
        // close() free it.
        m_db = handle;
        setError(rc, handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString());
        close();
        // Set again after close() so path() still names the file that failed.
        m_path = path;
        return false;
    }
    m_db = handle;
    // No save of ours may replace a file a connection is open on.
    safefile::GuardLiveFile(m_path);
    // Primary codes only; lastErrorKind still masks with 0xff for codes that arrive extended.
    sqlite3_extended_result_codes(m_db, 0);
    // Waits up to 2000 ms on another connection's lock before a statement fails with SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 2000);
    if (!sqlfunctions::Install(m_db)) {
        setError(sqlite3_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)));
        close();
        m_path = path;
        return false;
    }
    if (!key.isEmpty()) {
        rc = sqlite3_key(m_db, key.constData(), key.size());
        if (rc != SQLITE_OK) {
            setError(rc);
            close();
            m_path = path;
            return false;
        }
        // Must follow the key and come before any read: a file written with another page size
        // cannot be decrypted.
        if (!exec(QStringLiteral("PRAGMA cipher_page_size = %1").arg(CipherSettings::kPageSize))) {
            const int code = m_lastCode;
            const QString msg = m_lastError;
            close();
            m_path = path;
            m_lastCode = code;
            m_lastError = msg;
            return false;
        }
    }
    // An open call succeeds on any file; a read proves key and format.
    Statement probe(*this, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    // Fails either at prepare or at the first step; the comma operator runs step() and then tests
    // ok() again.
    if (!probe.ok() || (probe.step(), !probe.ok())) {
        // The probe holds the message, because Statement::check copies the Database error into it.
        const QString msg = probe.error();
        const int code = m_lastCode;
        close();
        m_path = path;
        m_lastCode = code;
        m_lastError = msg;
        return false;
    }
    // A successful open clears any error left from an earlier attempt.
    m_lastCode = 0;
    m_lastError.clear();
    return true;
}

void Database::close() {
    // The server side is closed first; m_depth is reset so the next connection starts with BEGIN,
    // not a savepoint.
    closeServer();
    if (m_db) {
        // close_v2 lets unfinalized statements keep the handle until they are finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        safefile::ReleaseLiveFile(m_path);
    }
    m_depth = 0;
}

bool Database::exec(const QString& sql) {
    if (m_pg)
        return serverExec(translateSql(sql, nullptr, nullptr));
    if (!m_db) {
        setError(SQLITE_MISUSE, QStringLiteral("database is not open"));
        return false;
    }
    char* err = nullptr;
    const QByteArray s = sql.toUtf8();
    // Runs every statement in the text; err is allocated by SQLite and must be freed with
    // sqlite3_free.
    int rc = sqlite3_exec(m_db, s.constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        setError(rc, err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_free(err);
        return false;
    }
    return true;
}

bool Database::backupTo(Database& target) {
    if (!m_db || !target.m_db) {
        // A server book goes into a file through the copy of every table.
        setError(SQLITE_MISUSE, QStringLiteral("database is not open"));
        return false;
    }
    // Autocommit off means a transaction is open on this connection.
    if (!sqlite3_get_autocommit(m_db)) {
        setError(SQLITE_MISUSE, QStringLiteral("a transaction is open"));
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(target.m_db, "main", m_db, "main");
    if (!backup) {
        // A failed init records its error on the target handle, so it is read there and copied to
        // this connection.
        target.setError(sqlite3_errcode(target.m_db));
        setError(target.m_lastCode, target.m_lastError);
        return false;
    }
    // -1 copies all pages in one step, so the copy is one snapshot under one read lock.
    const int rc = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    // The step's code wins unless it is DONE; then finish decides. A step ending BUSY is reported
    // as BUSY.
    const int code = rc != SQLITE_DONE ? rc : finish;
    if (code != SQLITE_DONE && code != SQLITE_OK) {
        setError(code, QString::fromUtf8(sqlite3_errstr(code)));
        return false;
    }
    return true;
}

qint64 Database::lastInsertId() const {
    if (m_pg)
        return serverLastInsertId();
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Database::changes() const {
    if (m_pg)
        return static_cast<int>(m_pgChanges);
    // Rows changed by the latest statement; callers use it to confirm, for example, that exactly
    // one row was updated.
    return m_db ? sqlite3_changes(m_db) : 0;
}

ErrorKind Database::lastErrorKind() const {
    // A SQLSTATE is set only by server errors, so its presence picks the server mapping.
    if (!m_sqlState.isEmpty())
        return serverErrorKind(m_sqlState);
    // Masking reduces an extended code to its primary one: SQLITE_IOERR_READ (266) & 0xff is 10,
    // SQLITE_IOERR.
    switch (m_lastCode & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ErrorKind::None;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return ErrorKind::NotADatabase;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrorKind::Busy;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ErrorKind::CantOpen;
    case SQLITE_READONLY:
        return ErrorKind::ReadOnly;
    case SQLITE_FULL:
        return ErrorKind::Full;
    case SQLITE_IOERR:
        return ErrorKind::IoError;
    default:
        return ErrorKind::Other;
    }
}

void Database::setError(int code) {
    // With no handle, the generic text for the code stands in for a connection message.
    setError(code, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                        : QString::fromUtf8(sqlite3_errstr(code)));
}

void Database::setError(int code, const QString& message) {
    // Clearing the SQLSTATE makes lastErrorKind classify this error by its SQLite code.
    m_sqlState.clear();
    m_lastCode = code;
    m_lastError = message.isEmpty() ? QString::fromUtf8(sqlite3_errstr(code)) : message;
}

// ---------------------------------------------------------------------------

void Statement::Finalizer::operator()(sqlite3_stmt* s) const {
    sqlite3_finalize(s);
}

void Statement::check(int rc) {
    // ROW and DONE are normal step results; only other codes are recorded, and m_error then keeps
    // ok() false.
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
        return;
    m_db->setError(rc);
    m_error = m_db->lastError();
}

int Statement::paramIndex(const char* name) {
    int idx = m_pg ? serverParamIndex(name)
                   : (m_stmt ? sqlite3_bind_parameter_index(m_stmt.get(), name) : 0);
    // 0 means no such parameter; only the first error of the statement is kept.
    if (idx == 0 && m_error.isEmpty())
        m_error = QStringLiteral("unknown parameter %1").arg(QString::fromUtf8(name));
    return idx;
}

Statement& Statement::bind(int index, const QString& value) {
    const QByteArray v = value.toUtf8();
    // An empty QString must stay an empty text, not NULL, on either engine.
    if (m_pg)
        return serverBind(index, v.isNull() ? QByteArray("") : v);
    if (!m_stmt)
        return *this;
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since v dies when this returns.
    check(sqlite3_bind_text(m_stmt.get(), index, v.isNull() ? "" : v.constData(), v.size(),
                            SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bindStatic(int index, QByteArrayView utf8) {
    if (m_pg)
        return serverBind(index, QByteArray(utf8.data() ? utf8.data() : "", utf8.size()));
    if (m_stmt)
        check(sqlite3_bind_text(m_stmt.get(), index, utf8.data() ? utf8.data() : "",
                                int(utf8.size()), SQLITE_STATIC));
    return *this;
}

Statement& Statement::bind(int index, qint64 value) {
    if (m_pg)
        return serverBind(index, QByteArray::number(value));
    if (m_stmt)
        check(sqlite3_bind_int64(m_stmt.get(), index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    // 17 significant digits bring the same double back, so file and server store identical values.
    if (m_pg)
        return serverBind(index, QByteArray::number(value, 'g', 17));
    if (m_stmt)
        check(sqlite3_bind_double(m_stmt.get(), index, value));
    return *this;
}

Statement& Statement::bindNull(int index) {
    // A null QByteArray is the server's NULL, unlike the empty text bind() sends for an empty
    // QString.
    if (m_pg)
        return serverBind(index, QByteArray());
    if (m_stmt)
        check(sqlite3_bind_null(m_stmt.get(), index));
    return *this;
}

Statement& Statement::bind(int index, const QVariant& value) {
    if (value.isNull())
        return bindNull(index);
    // Int, LongLong, UInt and Bool bind as integers (true as 1); every other type, ULongLong and
    // dates included, binds as text through toString().
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return bind(index, value.toLongLong());
    case QMetaType::Double:
        return bind(index, value.toDouble());
    default:
        return bind(index, value.toString());
    }
}

Statement& Statement::bind(const char* name, const QString& value) {
    int idx = paramIndex(name);
    // An unknown name leaves the error from paramIndex and binds nothing.
    return idx ? bind(idx, value) : *this;
}

Statement& Statement::bind(const char* name, qint64 value) {
    int idx = paramIndex(name);
    return idx ? bind(idx, value) : *this;
}

bool Statement::step() {
    // A statement that failed to prepare or bind never steps, so exec() on it reports failure
    // without touching the data.
    if (!ok())
        return false;
    if (m_pg)
        return serverStep();
    int rc = sqlite3_step(m_stmt.get());
    if (rc == SQLITE_ROW)
        return true;
    // DONE ends the rows without error; anything else is recorded.
    if (rc != SQLITE_DONE)
        check(rc);
    return false;
}

bool Statement::exec() {
    // Rows produced are discarded; only success matters.
    while (step()) {
    }
    return ok();
}

void Statement::reset() {
    if (m_pg)
        serverReset();
    // sqlite3_reset keeps the bound values; clearBindings removes them.
    if (m_stmt)
        sqlite3_reset(m_stmt.get());
}

void Statement::clearBindings() {
    if (m_pg)
        serverClearBindings();
    if (m_stmt)
        sqlite3_clear_bindings(m_stmt.get());
}

int Statement::columnCount() const {
    if (m_pg)
        return serverColumnCount();
    return m_stmt ? sqlite3_column_count(m_stmt.get()) : 0;
}

QString Statement::columnName(int col) const {
    if (m_pg)
        return serverColumnName(col);
    return QString::fromUtf8(sqlite3_column_name(m_stmt.get(), col));
}

QString Statement::columnDeclType(int col) const {
    if (m_pg)
        return QString();
    const char* t = sqlite3_column_decltype(m_stmt.get(), col);
    // Null for an expression column, which has no declared type.
    return t ? QString::fromUtf8(t) : QString();
}

bool Statement::isNull(int col) const {
    if (m_pg)
        return serverIsNull(col);
    return sqlite3_column_type(m_stmt.get(), col) == SQLITE_NULL;
}

QString Statement::text(int col) const {
    if (m_pg) {
        const QByteArrayView v = utf8(col);
        return v.data() ? QString::fromUtf8(v) : QString();
    }
    // Null for SQL NULL, giving a null QString; the text is fetched before its byte count, so the
    // count matches the UTF-8 form.
    const unsigned char* s = sqlite3_column_text(m_stmt.get(), col);
    if (!s)
        return QString();
    return fromUtf8(s, sqlite3_column_bytes(m_stmt.get(), col));
}

QByteArrayView Statement::utf8(int col) const {
    if (m_pg)
        return serverUtf8(col);
    const unsigned char* s = sqlite3_column_text(m_stmt.get(), col);
    if (!s)
        return {};
    return QByteArrayView(reinterpret_cast<const char*>(s),
                          sqlite3_column_bytes(m_stmt.get(), col));
}

qint64 Statement::int64(int col) const {
    if (m_pg)
        return serverInt64(col);
    return sqlite3_column_int64(m_stmt.get(), col);
}

double Statement::real(int col) const {
    // The server hands values over as text, parsed here.
    if (m_pg)
        return serverUtf8(col).toDouble();
    return sqlite3_column_double(m_stmt.get(), col);
}

QVariant Statement::value(int col) const {
    if (m_pg)
        return serverValue(col);
    // Chosen by the stored value of this row, not the declared type: a TEXT column holding 5 gives
    // a qint64.
    switch (sqlite3_column_type(m_stmt.get(), col)) {
    case SQLITE_INTEGER:
        return QVariant(int64(col));
    case SQLITE_FLOAT:
        return QVariant(real(col));
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(m_stmt.get(), col);
        return QVariant(
            QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(m_stmt.get(), col)));
    }
    default:
        return QVariant(text(col));
    }
}

// ---------------------------------------------------------------------------

Transaction::Transaction(Database& db) : m_db(db) {
    // Inside one open transaction, m_depth is 1, so this guard becomes SAVEPOINT sp2.
    m_level = db.m_depth + 1;
    const QString sql =
        m_level == 1 ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT sp%1").arg(m_level);
    m_active = db.exec(sql);
    // The depth rises only when the begin succeeded; a failed guard has ok() false and changes
    // nothing.
    if (m_active)
        db.m_depth = m_level;
}

Transaction::~Transaction() {
    if (m_active)
        rollback();
}

bool Transaction::commit() {
    if (!m_active)
        return false;
    // The server answers COMMIT of a transaction a failed statement ended
    // with a silent rollback: that is no commit.
    if (m_level == 1 && m_db.serverTransactionFailed()) {
        // Taken before rollback(), whose statements may overwrite m_lastError.
        const QString reason = m_db.m_lastError;
        rollback();
        // 25P02 is PostgreSQL's in_failed_sql_transaction state, so lastErrorKind classifies it
        // through the server mapping.
        m_db.setServerError("25P02", reason.isEmpty() ? QStringLiteral("transaction aborted")
                                                      : reason);
        return false;
    }
    const QString sql =
        m_level == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE sp%1").arg(m_level);
    // A failed COMMIT or RELEASE rolls back, so the guard still ends inactive with the depth
    // restored.
    if (!m_db.exec(sql)) {
        rollback();
        return false;
    }
    m_active = false;
    m_db.m_depth = m_level - 1;
    return true;
}

void Transaction::rollback() {
    if (!m_active)
        return;
    if (m_level == 1) {
        m_db.exec(QStringLiteral("ROLLBACK"));
    } else {
        // ROLLBACK TO leaves the savepoint in place; RELEASE then removes it, and the outer
        // transaction goes on.
        m_db.exec(QStringLiteral("ROLLBACK TO sp%1").arg(m_level));
        m_db.exec(QStringLiteral("RELEASE sp%1").arg(m_level));
    }
    m_active = false;
    // The depth is restored even if the rollback statements failed.
    m_db.m_depth = m_level - 1;
}

QString quoteIdentifier(const QString& name) {
    QString n = name;
    // Embedded quotes are doubled: a"b becomes "a""b".
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

} // namespace db
