// The PostgreSQL side of the data layer, and what both engines share.

#include "uDatabase.h"

// Implements the PostgreSQL engine of the data layer beside the SQLite one. Database opens, clones
// and resets libpq connections, runs plain text, turns SQLSTATE codes into ErrorKind, and answers
// schema and layout questions for either engine. A Statement on the server goes through
// translateSql, which renumbers its placeholders as $N; it is prepared under a generated name when
// it is DML and is otherwise run as text, and each run fetches the whole result before handing it
// out row by row. BulkInsert streams rows through COPY FROM STDIN on the server, or repeats one
// INSERT on SQLite. While a COPY is open, m_pgCopying makes every other server call fail with
// 55000 or return nothing.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <libpq-fe.h>

#include <QRegularExpression>

#include <cstdlib>
#include <cstring>

namespace db {

namespace {

// Built-in PostgreSQL type OIDs as PQftype reports them; serverValue and serverInt64 switch on
// them to pick an integer, real or text reading of the text-format result.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// Deleter that lets Result clear its PGresult on scope exit; unique_ptr calls no deleter for a
// null pointer, so a PQexec that returned nothing needs no extra branch.
struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Notice processor that drops every server notice; adoptServerConnection installs it before the
// first command runs.
void quietNotices(void*, const char*) {}

// Bytes from 0x80 up count as identifier bytes, so a UTF-8 name after ':' is taken whole, byte by
// byte.
bool isIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isIdentChar(char c) {
    return isIdentStart(c) || (c >= '0' && c <= '9');
}

// The result's own message comes first; without a result, or with an empty message, the
// connection's last error is used, which is where a broken link reports itself.
QString resultMessage(PGconn* conn, PGresult* r) {
    const char* m = r ? PQresultErrorMessage(r) : nullptr;
    if (!m || !*m)
        m = PQerrorMessage(conn);
    return QString::fromUtf8(m).trimmed();
}

// SQLSTATE of a failed call: the code the server attached to the result, otherwise XX000 (internal
// error) while still connected or 08006 (connection failure) once the link is down.
QByteArray resultState(PGconn* conn, PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (state && *state)
        return QByteArray(state);
    // No answer at all: the connection went away.
    return PQstatus(conn) == CONNECTION_OK ? QByteArray("XX000") : QByteArray("08006");
}

// A host libpq would reach on this machine: no TLS needed to keep the
// password and the book off the wire.
bool isLocalHost(const QString& hosts) {
    // No host at all means libpq's default connection, counted as local.
    if (hosts.isEmpty())
        return true;
    for (const QString& raw : hosts.split(QLatin1Char(','))) {
        const QString h = raw.trimmed();
        // Entries that start with '/' or '@' name socket locations rather than network hosts, so
        // they need no TLS.
        if (h.isEmpty() || h.startsWith(QLatin1Char('/')) || h.startsWith(QLatin1Char('@')))
            continue;
        if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            h == QLatin1String("127.0.0.1") || h == QLatin1String("::1"))
            continue;
        // A single remote entry makes the whole list remote, so one remote host among local ones
        // still gets sslmode=require.
        return false;
    }
    return true;
}

} // namespace

// Rewrites SQLite-style SQL for the server. A bare ? becomes one past the highest number seen so
// far, ?N becomes $N, each distinct :name gets the next free number, and [name] loses its
// brackets; quoted spans and -- comments are copied untouched. names gets one slot per number (the
// :name for named ones, empty for positional ones), and count gets the highest number. Example:
// "select :a, ?, :a" gives "select $1, $2, $1", count 2, names [":a", ""].
QByteArray translateSql(const QString& sql, QList<QByteArray>* names, int* count) {
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    QList<QByteArray> named;
    QList<int> namedIndex;
    int highest = 0;
    const qsizetype n = in.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = in[i];
        // A doubled quote inside the span is an escaped quote and does not close it; an unclosed
        // span runs to the end of the input.
        if (c == '\'' || c == '"') {
            // A literal or a quoted name goes over as it is.
            qsizetype j = i + 1;
            while (j < n) {
                if (in[j] == c) {
                    if (j + 1 < n && in[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // min(j + 1, n) covers the unclosed case: j == n, so the rest is copied and the loop
            // ends.
            out.append(in.constData() + i, std::min(j + 1, n) - i);
            i = j;
            continue;
        }
        // The comment is copied up to its newline, and i = j - 1 lets the newline be copied on the
        // next turn; a ? or : inside a comment is never renumbered.
        if (c == '-' && i + 1 < n && in[i + 1] == '-') {
            qsizetype j = in.indexOf('\n', i);
            if (j < 0)
                j = n;
            out.append(in.constData() + i, j - i);
            i = j - 1;
            continue;
        }
        // SQLite bracket quoting: only the inner text is kept, unquoted, so the server folds its
        // case as for a bare name. A '[' with no later ']' is copied as a plain character.
        if (c == '[') {
            const qsizetype j = in.indexOf(']', i + 1);
            if (j > i) {
                out.append(in.constData() + i + 1, j - i - 1);
                i = j;
                continue;
            }
        }
        // Digits after ? give the number directly; a bare ? takes highest + 1. So "?2, ?" becomes
        // "$2, $3".
        if (c == '?') {
            qsizetype j = i + 1;
            int number = 0;
            while (j < n && in[j] >= '0' && in[j] <= '9')
                number = number * 10 + (in[j++] - '0');
            if (j == i + 1)
                number = highest + 1;
            highest = std::max(highest, number);
            out.append('$').append(QByteArray::number(number));
            i = j - 1;
            continue;
        }
        // The colon must start an identifier and must not follow another colon, so a cast such as
        // x::text is left alone: its first colon is followed by ':' and its second is preceded by
        // one.
        if (c == ':' && i + 1 < n && isIdentStart(in[i + 1]) && (i == 0 || in[i - 1] != ':')) {
            qsizetype j = i + 1;
            while (j < n && isIdentChar(in[j]))
                ++j;
            // The stored name keeps its leading colon, so serverParamIndex has to be asked with
            // ":name".
            const QByteArray name = in.mid(i, j - i);
            int k = named.indexOf(name);
            if (k < 0) {
                named.append(name);
                // A new name shares the numbering with positional marks: in "?5, :x", :x becomes
                // $6.
                namedIndex.append(++highest);
                k = named.size() - 1;
            }
            out.append('$').append(QByteArray::number(namedIndex[k]));
            i = j - 1;
            continue;
        }
        out.append(c);
    }
    // The list is rebuilt with one empty entry per number up to highest and then the named slots
    // are filled, so entry k always belongs to parameter k + 1.
    if (names) {
        names->clear();
        for (int k = 0; k < highest; ++k)
            names->append(QByteArray());
        for (qsizetype k = 0; k < named.size(); ++k)
            (*names)[namedIndex[k] - 1] = named[k];
    }
    if (count)
        *count = highest;
    return out;
}

// ---------------------------------------------------------------------------

bool Database::inTransaction() const {
    // On the server any status other than idle counts, including active, aborted and unknown; on
    // SQLite, autocommit being off means a BEGIN is open.
    if (m_pg)
        return PQtransactionStatus(m_pg) != PQTRANS_IDLE;
    return m_db && !sqlite3_get_autocommit(m_db);
}

// Parses a libpq connection string or URI and builds the keywords openServer passes on. The whole
// URL goes in as dbname for libpq to expand, together with UTF8 client encoding and an application
// name. The list comes back empty with *error set when the URL cannot be parsed or contains a
// password. sslmode=require is added only when the URL names no sslmode and some host is remote.
QList<QPair<QByteArray, QByteArray>> serverConnectionOptions(const QString& url, QString* error) {
    const QByteArray u = url.toUtf8();
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(u.constData(), &parseError);
    if (!options) {
        if (error)
            *error = QStringLiteral("数据库地址无法识别：%1")
                         .arg(QString::fromUtf8(parseError ? parseError : "").trimmed());
        PQfreemem(parseError);
        return {};
    }
    QString hosts;
    bool sslGiven = false;
    bool passwordGiven = false;
    // The option array ends at the entry whose keyword is null; options left unset carry a null or
    // empty value and are skipped.
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        const bool set = o->val && *o->val;
        if (!set)
            continue;
        // host and hostaddr values are joined with commas so isLocalHost sees every target; a
        // multi-host value such as "a,b" is split again there.
        if (std::strcmp(o->keyword, "host") == 0 || std::strcmp(o->keyword, "hostaddr") == 0)
            hosts +=
                (hosts.isEmpty() ? QString() : QStringLiteral(",")) + QString::fromUtf8(o->val);
        else if (std::strcmp(o->keyword, "sslmode") == 0)
            sslGiven = true;
        else if (std::strcmp(o->keyword, "password") == 0)
            passwordGiven = true;
    }
    PQconninfoFree(options);
    // A password in the URL is refused even when everything else parses; the password has to reach
    // openServer separately.
    if (passwordGiven) {
        if (error)
            *error = QStringLiteral("数据库地址中不能写密码：请把密码写入密码文件");
        return {};
    }
    QList<QPair<QByteArray, QByteArray>> result = {
        {"dbname", u}, {"client_encoding", "UTF8"}, {"application_name", "smsclient"}};
    if (!sslGiven && !isLocalHost(hosts))
        result.append(qMakePair(QByteArray("sslmode"), QByteArray("require")));
    return result;
}

// Closes whatever is open, remembers the URL in m_path and connects synchronously. When password
// is empty, no password keyword is sent and libpq looks for one by its usual means.
bool Database::openServer(const QString& url, const QByteArray& password) {
    close();
    m_path = url;
    QString error;
    const QList<QPair<QByteArray, QByteArray>> options = serverConnectionOptions(url, &error);
    if (options.isEmpty()) {
        // The message that refuses a password in the URL contains 密码 and is reported as 28000
        // (authorization); every other failure here is 08001. Both classify as CantOpen.
        setServerError(error.contains(QStringLiteral("密码")) ? "28000" : "08001", error);
        return false;
    }
    // These pointers point into options and password, which outlive PQconnectdbParams; both arrays
    // end with nullptr, as libpq requires.
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : options) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname = 1 makes libpq parse the URL held in dbname into its parts.
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    return adoptServerConnection(conn);
}

// Takes over conn whatever happens. A failed or missing connection is finished and reported as
// 08001; a good one becomes m_pg and gets its session set up.
bool Database::adoptServerConnection(pg_conn* conn) {
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        const QString message = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed()
                                     : QStringLiteral("out of memory");
        PQfinish(conn);
        setServerError("08001", message);
        return false;
    }
    PQsetNoticeProcessor(conn, quietNotices, nullptr);
    m_pg = conn;
    // The setup error is copied before close() and set again afterwards, so the caller sees the
    // setup failure whatever close() does to the error fields.
    if (!startServerSession()) {
        const QByteArray state = m_sqlState;
        const QString message = m_lastError;
        close();
        setServerError(state.constData(), message);
        return false;
    }
    return true;
}

bool Database::startServerSession() {
    // The counter is shared by every Database in the process, so no two sessions get the same id;
    // statements store the id they were prepared under and refuse to run under any other.
    static quint64 connections = 0;
    m_pgConnId = ++connections;
    m_pgCopying = false;
    m_depth = 0;
    // lastval() is then defined from the start: reading the new row's ID can
    // never fail inside a transaction, which would end it.
    // JIT compiles a plan per statement: a loss for the short reads and
    // writes a client makes, and a large one for a page read of a big send.
    if (!serverExec("SET client_min_messages = warning; SET jit = off;"
                    "CREATE TEMPORARY SEQUENCE smsclient_lastval;"
                    "SELECT nextval('smsclient_lastval')"))
        return false;
    // Setup succeeded, so the error fields are reset and no earlier failure is reported alongside
    // this success.
    m_lastCode = 0;
    m_lastError.clear();
    m_sqlState.clear();
    return true;
}

// Opens another session to the same server as other, using every option that is set on other's
// live connection. A 5-second connect_timeout is added when none was set, so this connect cannot
// wait without limit.
bool Database::openServerLike(const Database& other) {
    if (!other.m_pg) {
        close();
        setServerError("08001", QStringLiteral("no server connection to follow"));
        return false;
    }
    // The live connection's options, the password and search path included,
    // so that the new session sees the same book under the same role.
    PQconninfoOption* info = PQconninfo(other.m_pg);
    if (!info) {
        close();
        setServerError("08001", QStringLiteral("out of memory"));
        return false;
    }
    // Owned copies, because info is freed before the connect call reads them.
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    bool timeoutGiven = false;
    for (PQconninfoOption* o = info; o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        keys.emplace_back(o->keyword);
        values.emplace_back(o->val);
        timeoutGiven = timeoutGiven || std::strcmp(o->keyword, "connect_timeout") == 0;
    }
    PQconninfoFree(info);
    if (!timeoutGiven) {
        keys.emplace_back("connect_timeout");
        values.emplace_back("5");
    }
    // Both the options and the path are read before close(), so they come through even when other
    // is this same object.
    const QString path = other.m_path;
    close();
    m_path = path;
    std::vector<const char*> k;
    std::vector<const char*> v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    // expand_dbname = 0: PQconninfo has already split the options, so dbname is a plain name and
    // is not parsed again.
    PGconn* conn = PQconnectdbParams(k.data(), v.data(), 0);
    // The password went into libpq; no copy of it outlives this call.
    for (QByteArray& value : values)
        value.fill('\0');
    return adoptServerConnection(conn);
}

// LISTEN takes an identifier and cannot take a parameter, so the channel is double-quoted with
// inner quotes doubled; the quotes also keep its case. The channel a"b becomes LISTEN "a""b".
bool Database::listen(const QString& channel) {
    if (!m_pg)
        return false;
    const QByteArray name = channel.toUtf8().replace('"', "\"\"");
    return serverExec("LISTEN \"" + name + '"');
}

// Reads whatever bytes have arrived without blocking, then empties libpq's notification queue.
// During a COPY it returns nothing. A failed read records 08006 or XX000, but notifications
// already queued are still returned.
QList<ServerNotification> Database::takeNotifications() {
    QList<ServerNotification> out;
    if (!m_pg || m_pgCopying)
        return out;
    if (!PQconsumeInput(m_pg))
        setServerError(PQstatus(m_pg) == CONNECTION_OK ? "XX000" : "08006",
                       QString::fromUtf8(PQerrorMessage(m_pg)).trimmed());
    while (PGnotify* n = PQnotifies(m_pg)) {
        // be_pid is the backend that sent the notification, the same number backendPid() returns
        // on that backend's connection.
        out.append({QString::fromUtf8(n->relname), QString::fromUtf8(n->extra), n->be_pid});
        PQfreemem(n);
    }
    return out;
}

int Database::socketDescriptor() const {
    return m_pg && PQstatus(m_pg) == CONNECTION_OK ? PQsocket(m_pg) : -1;
}

int Database::backendPid() const {
    return m_pg ? PQbackendPID(m_pg) : 0;
}

// Only CONNECTION_BAD counts as lost; a SQLite database never reports a lost connection.
bool Database::connectionLost() const {
    return m_pg && PQstatus(m_pg) == CONNECTION_BAD;
}

// With SQLite there is nothing to reconnect, and the result only says whether a file is open.
// PQreset blocks while it reconnects.
bool Database::reconnect() {
    if (!m_pg)
        return m_db != nullptr;
    // PQreset keeps the options and the password libpq was given at open.
    PQreset(m_pg);
    if (PQstatus(m_pg) != CONNECTION_OK) {
        setServerError("08006", QString::fromUtf8(PQerrorMessage(m_pg)).trimmed());
        m_pgConnId = 0; // statements of the lost connection stay dead
        return false;
    }
    // A new session: the temporary sequence and the settings are gone with
    // the old one.
    return startServerSession();
}

// True only while the server holds an aborted transaction, in which every statement fails until a
// ROLLBACK.
bool Database::serverTransactionFailed() const {
    return m_pg && PQtransactionStatus(m_pg) == PQTRANS_INERROR;
}

// Zeroing the id makes statements from this session fail in serverStep and skip DEALLOCATE in
// their destructor.
void Database::closeServer() {
    if (m_pg) {
        PQfinish(m_pg);
        m_pg = nullptr;
        m_pgConnId = 0;
    }
}

// While a COPY is open the connection takes nothing but copy data, so every other server path
// calls this first and fails with 55000 (object not in prerequisite state).
bool Database::serverCopyBusy() {
    if (!m_pgCopying)
        return false;
    setServerError("55000", QStringLiteral("连接正在批量写入，请稍后再试"));
    return true;
}

// PQexec runs every semicolon-separated command in sql but returns only the last result, so only
// that one is checked and its row count kept.
bool Database::serverExec(const QByteArray& sql) {
    if (!m_pg) {
        setServerError("08003", QStringLiteral("database is not open"));
        return false;
    }
    if (serverCopyBusy())
        return false;
    Result r(PQexec(m_pg, sql.constData()));
    const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        setServerError(resultState(m_pg, r.get()).constData(), resultMessage(m_pg, r.get()));
        return false;
    }
    // PQcmdTuples gives the affected-row count as text, empty for commands that have none, so
    // atoll yields 0 for those.
    m_pgChanges = std::atoll(PQcmdTuples(r.get()));
    return true;
}

// All three error fields are set together; m_lastCode is -1 for every server error.
void Database::setServerError(const char* sqlState, const QString& message) {
    m_lastCode = -1;
    m_sqlState = QByteArray(sqlState);
    m_lastError = message;
}

// lastval() answers because startServerSession already drew a value from the temporary sequence.
// The result is 0 during a COPY, when no command may run, and whenever the query fails.
qint64 Database::serverLastInsertId() const {
    if (m_pgCopying)
        return 0;
    Result r(PQexec(m_pg, "SELECT lastval()"));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
        return 0;
    return std::atoll(PQgetvalue(r.get(), 0, 0));
}

// Order matters: 08006 and 08003 are tested before the 08 class so a lost link is not taken for
// CantOpen, and 57P01 to 57P03 come before the 57P prefix. Examples: 08001 gives CantOpen, 57014
// (query canceled) gives Busy, 57P04 gives IoError, 23505 gives Other.
ErrorKind Database::serverErrorKind(const QByteArray& s) {
    // Lost after it was made: the server closed it, shut down or crashed.
    if (s == "08006" || s == "08003" || s == "57P01" || s == "57P02" || s == "57P03")
        return ErrorKind::ConnectionLost;
    if (s.startsWith("08") || s.startsWith("28") || s == "3D000")
        return ErrorKind::CantOpen;
    if (s == "40001" || s == "40P01" || s == "55P03" || s == "57014")
        return ErrorKind::Busy;
    if (s == "25006")
        return ErrorKind::ReadOnly;
    if (s == "53100")
        return ErrorKind::Full;
    if (s.startsWith("58") || s.startsWith("57P"))
        return ErrorKind::IoError;
    return ErrorKind::Other;
}

// Lower-cased names of tables, partitioned tables, indexes and functions in the current schema on
// the server, or of tables and indexes in SQLite. union all keeps duplicates, such as overloaded
// function names. *ok reports whether the query succeeded.
QStringList Database::schemaObjects(bool* ok) {
    QStringList names;
    const QString sql =
        m_pg ? QStringLiteral(
                   "select lower(c.relname) from pg_class c join pg_namespace n on "
                   "n.oid=c.relnamespace where n.nspname=current_schema() and c.relkind in "
                   "('r','p','i') union all select lower(p.proname) from pg_proc p join "
                   "pg_namespace n on n.oid=p.pronamespace where n.nspname=current_schema()")
             : QStringLiteral(
                   "SELECT lower(name) FROM sqlite_master WHERE type IN ('table','index')");
    Statement q(*this, sql);
    while (q.step())
        names << q.text(0);
    if (ok)
        *ok = q.ok();
    return names;
}

// Returns the column names in declared order, and an empty list for an unknown table.
QStringList Database::columnsOf(const QString& table) {
    QStringList columns;
    if (m_pg) {
        Statement q(*this, QStringLiteral("select attname from pg_attribute where attrelid="
                                          "to_regclass(?) and attnum>0 and not attisdropped "
                                          "order by attnum"));
        // to_regclass parses its argument as a name, so the lower-cased table is passed through
        // quoteIdentifier to match how an unquoted CREATE folded it; an unknown table gives NULL
        // and no rows.
        q.bind(1, quoteIdentifier(table.toLower()));
        while (q.step())
            columns << q.text(0);
        return columns;
    }
    Statement q(*this, QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)));
    while (q.step())
        columns << q.text(1);
    return columns;
}

int Database::layoutVersion() {
    if (m_pg) {
        // Without the table a read of it could not even be prepared.
        Statement exists(*this, QStringLiteral("select to_regclass('schemalayout') is not null"));
        // The server returns a boolean as the text "t" or "f".
        if (!exists.step() || exists.text(0) != QLatin1String("t"))
            return 0;
        Statement v(*this, QStringLiteral("select max(Version) from SchemaLayout"));
        return v.step() ? v.integer(0) : 0;
    }
    Statement v(*this, QStringLiteral("PRAGMA user_version"));
    return v.step() ? v.integer(0) : 0;
}

bool Database::setLayoutVersion(int version) {
    if (m_pg)
        return exec(QStringLiteral("CREATE TABLE IF NOT EXISTS SchemaLayout (Version integer);"
                                   "DELETE FROM SchemaLayout;"
                                   "INSERT INTO SchemaLayout VALUES (%1)")
                        .arg(version));
    return exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// Does nothing on SQLite. It stops at the first definition that fails, and the ones already run
// stay installed; each definition can be run again.
bool Database::installServerFunctions() {
    if (!m_pg)
        return true;
    for (const QString& s : dialect::serverFunctions())
        if (!serverExec(s.toUtf8()))
            return false;
    return true;
}

// ---------------------------------------------------------------------------

struct Statement::Server {
    QByteArray sql; // as the server takes it
    // The text as the caller wrote it; serverColumnName searches it to restore the case of column
    // names.
    QString original;
    QByteArray name; // prepared on the server; empty for a statement run as text
    // One entry per $N, as translateSql fills it: the :name or empty.
    QList<QByteArray> names;
    // values and isNull run in parallel, one entry per parameter; isNull starts at 1, so a
    // parameter that was never bound is sent as NULL.
    std::vector<QByteArray> values;
    std::vector<char> isNull;
    // The whole result of the last run; rows are read from here until the next run or reset.
    Result result;
    // Index of the current row, -1 before the first run.
    int row = -1;
    int rows = 0;
    // Only Rows changes what a step does, since it then advances through the result; with Ready or
    // Done the next step runs the statement again.
    enum { Ready, Rows, Done } state = Ready;
    // Session id at preparation time; a prepared name exists only on that session.
    quint64 connId = 0;
    Database* db = nullptr;

    // DEALLOCATE runs only on the live session that prepared the statement; the result is dropped
    // first and the outcome of the DEALLOCATE is discarded. The name is always "s" plus a number,
    // so it goes into the text as it is.
    ~Server() {
        // During a COPY the name stays allocated until the connection ends.
        if (!name.isEmpty() && db && db->m_pg && db->m_pgConnId == connId && !db->m_pgCopying) {
            result.reset();
            Result r(PQexec(db->m_pg, ("DEALLOCATE " + name).constData()));
        }
    }
};

// Chooses the engine: a server connection goes to serverPrepare, otherwise SQLite compiles the
// text. For empty or comment-only text sqlite3_prepare_v2 returns SQLITE_OK with no statement,
// which is reported as misuse. Only the first statement in the text is compiled.
Statement::Statement(Database& db, const QString& sql) : m_db(&db) {
    if (db.m_pg) {
        serverPrepare(sql);
        return;
    }
    if (!db.m_db) {
        m_error = QStringLiteral("database is not open");
        db.setError(SQLITE_MISUSE, m_error);
        return;
    }
    sqlite3_stmt* s = nullptr;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db.m_db, text.constData(), text.size(), &s, nullptr);
    m_stmt.reset(s);
    if (rc != SQLITE_OK)
        check(rc);
    else if (!s) {
        m_error = QStringLiteral("empty statement");
        db.setError(SQLITE_MISUSE, m_error);
    }
}

Statement::Statement(Statement&&) noexcept = default;
Statement::~Statement() = default;

// The error is recorded on both the database and the statement; the statement's message is never
// empty.
void Statement::serverFail(const QString& message, const char* sqlState) {
    m_db->setServerError(sqlState, message);
    m_error = message.isEmpty() ? QStringLiteral("server error") : message;
}

// Every parameter starts as NULL. Only text that begins with a DML keyword is prepared. Anything
// else, including DDL or text that begins with a comment or a parenthesis, keeps an empty name and
// goes through PQexecParams on every step. A failed prepare also leaves the name empty, so a step
// sends the same text again and gets the server's error then.
void Statement::serverPrepare(const QString& sql) {
    m_pg = std::make_unique<Server>();
    m_pg->db = m_db;
    m_pg->connId = m_db->m_pgConnId;
    m_pg->original = sql;
    int count = 0;
    m_pg->sql = translateSql(sql, &m_pg->names, &count);
    m_pg->values.assign(count, QByteArray());
    m_pg->isNull.assign(count, 1);
    // Only these can be prepared; the rest (DDL) runs as text when stepped.
    static const QRegularExpression preparable(
        QStringLiteral("^\\s*(select|insert|update|delete|with|values)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (!preparable.match(sql).hasMatch())
        return;
    if (m_db->serverCopyBusy()) {
        m_error = m_db->m_lastError;
        return;
    }
    // Names come from a per-database counter, so two statements on one connection never share a
    // name.
    m_pg->name = "s" + QByteArray::number(++m_db->m_pgNextName);
    Result r(PQprepare(m_db->m_pg, m_pg->name.constData(), m_pg->sql.constData(), 0, nullptr));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        serverFail(resultMessage(m_db->m_pg, r.get()),
                   resultState(m_db->m_pg, r.get()).constData());
        m_pg->name.clear();
    }
}

// Indexes are 1-based. An index out of range changes nothing and is recorded in m_error only if no
// error is there yet. A null QByteArray binds SQL NULL, while an empty but non-null one binds
// empty text.
Statement& Statement::serverBind(int index, const QByteArray& value) {
    if (index < 1 || index > static_cast<int>(m_pg->values.size())) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("parameter %1 out of range").arg(index);
        return *this;
    }
    m_pg->values[index - 1] = value;
    m_pg->isNull[index - 1] = value.isNull() ? 1 : 0;
    return *this;
}

// Returns the 1-based parameter number, or 0 when the name is unknown; named entries include the
// colon.
int Statement::serverParamIndex(const char* name) const {
    const qsizetype k = m_pg->names.indexOf(QByteArray(name));
    return k < 0 ? 0 : static_cast<int>(k) + 1;
}

// The first step runs the statement and fetches every row; later steps only move the row index.
// For two rows: step 1 gives row 0 and true, step 2 gives row 1 and true, step 3 gives Done and
// false. A statement prepared before a reconnect gets 08003 and has to be created again.
bool Statement::serverStep() {
    Server& s = *m_pg;
    if (s.state == Server::Rows) {
        if (++s.row < s.rows)
            return true;
        s.state = Server::Done;
        return false;
    }
    PGconn* conn = m_db->m_pg;
    if (!conn || m_db->m_pgConnId != s.connId) {
        serverFail(QStringLiteral("database is not open"), "08003");
        return false;
    }
    if (m_db->serverCopyBusy()) {
        m_error = m_db->m_lastError;
        return false;
    }
    const int n = static_cast<int>(s.values.size());
    std::vector<const char*> params(n);
    std::vector<int> lengths(n);
    for (int i = 0; i < n; ++i) {
        // An empty text is a text, not NULL.
        params[i] = s.isNull[i] ? nullptr : (s.values[i].isNull() ? "" : s.values[i].constData());
        lengths[i] = static_cast<int>(s.values[i].size());
    }
    s.result.reset();
    if (!s.name.isEmpty())
        s.result.reset(
            PQexecPrepared(conn, s.name.constData(), n, params.data(), lengths.data(), nullptr, 0));
    else
        s.result.reset(PQexecParams(conn, s.sql.constData(), n, nullptr, params.data(),
                                    lengths.data(), nullptr, 0));
    const ExecStatusType st = s.result ? PQresultStatus(s.result.get()) : PGRES_FATAL_ERROR;
    if (st == PGRES_TUPLES_OK) {
        s.rows = PQntuples(s.result.get());
        s.row = 0;
        // For a SELECT, PQcmdTuples reports the number of rows returned.
        m_db->m_pgChanges = std::atoll(PQcmdTuples(s.result.get()));
        if (s.rows > 0) {
            s.state = Server::Rows;
            return true;
        }
        s.state = Server::Done;
        return false;
    }
    if (st == PGRES_COMMAND_OK) {
        m_db->m_pgChanges = std::atoll(PQcmdTuples(s.result.get()));
        s.state = Server::Done;
        return false;
    }
    // The failed result is dropped, so the column accessors see no result.
    serverFail(resultMessage(conn, s.result.get()), resultState(conn, s.result.get()).constData());
    s.result.reset();
    s.state = Server::Done;
    return false;
}

// Bindings and the prepared name stay; the next step runs the statement again.
void Statement::serverReset() {
    m_pg->result.reset();
    m_pg->state = Server::Ready;
    m_pg->rows = 0;
    m_pg->row = -1;
}

// The stored bytes remain, but every parameter is marked NULL and is sent as NULL.
void Statement::serverClearBindings() {
    std::fill(m_pg->isNull.begin(), m_pg->isNull.end(), 1);
}

// Before the first run a prepared statement is described by the server, which costs a round trip;
// a statement run as text reports 0 until it is stepped.
int Statement::serverColumnCount() const {
    if (m_pg->result)
        return PQnfields(m_pg->result.get());
    if (m_pg->name.isEmpty() || !m_db->m_pg || m_db->m_pgCopying)
        return 0;
    Result d(PQdescribePrepared(m_db->m_pg, m_pg->name.constData()));
    return d ? PQnfields(d.get()) : 0;
}

QString Statement::serverColumnName(int col) const {
    if (!m_pg->result)
        return QString();
    const QString folded = QString::fromUtf8(PQfname(m_pg->result.get(), col));
    // The server folds unquoted names to lower case; give the name as the
    // statement wrote it.
    const QRegularExpression word(
        QStringLiteral("(?<![\\w$])%1(?![\\w$])").arg(QRegularExpression::escape(folded)),
        QRegularExpression::CaseInsensitiveOption);
    // Example: the server returns "username" for "select UserName from t", and a case-blind
    // whole-word search finds "UserName". The first such occurrence anywhere in the text wins, and
    // the folded name is kept when there is none.
    const QRegularExpressionMatch m = word.match(m_pg->original);
    return m.hasMatch() ? m.captured(0) : folded;
}

// Outside the Rows state every column reads as NULL.
bool Statement::serverIsNull(int col) const {
    const Server& s = *m_pg;
    return s.state != Server::Rows || PQgetisnull(s.result.get(), s.row, col);
}

// The view points into the PGresult and is valid only until the next step or reset; NULL, a column
// out of range and no current row all give an empty view.
QByteArrayView Statement::serverUtf8(int col) const {
    const Server& s = *m_pg;
    if (s.state != Server::Rows || col < 0 || col >= PQnfields(s.result.get()) ||
        PQgetisnull(s.result.get(), s.row, col))
        return {};
    return QByteArrayView(PQgetvalue(s.result.get(), s.row, col),
                          PQgetlength(s.result.get(), s.row, col));
}

// NULL, empty text and no current row give 0; a boolean gives 1 for "t". Text containing '.', 'e'
// or 'E' is read as a double and truncated toward zero: "3.9" gives 3 and "1e3" gives 1000. Any
// other text gives its leading integer: "12abc" gives 12.
qint64 Statement::serverInt64(int col) const {
    const QByteArrayView v = serverUtf8(col);
    if (v.isEmpty())
        return 0;
    if (PQftype(m_pg->result.get(), col) == kBoolOid)
        return v == QByteArrayView("t") ? 1 : 0;
    // As the file does: the leading number, 0 when there is none.
    const QByteArray text = v.toByteArray();
    if (text.contains('.') || text.contains('e') || text.contains('E'))
        return static_cast<qint64>(std::strtod(text.constData(), nullptr));
    return std::strtoll(text.constData(), nullptr, 10);
}

// Integer, oid and boolean columns become qint64, float columns a real, and numeric a real only
// when its text has a fraction or an exponent: "2.50" gives 2.5, "42" gives 42. Every other type
// comes back as text.
QVariant Statement::serverValue(int col) const {
    if (serverIsNull(col))
        return QVariant();
    switch (PQftype(m_pg->result.get(), col)) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
    case kBoolOid:
        return QVariant(serverInt64(col));
    case kFloat4Oid:
    case kFloat8Oid:
        return QVariant(real(col));
    case kNumericOid: {
        const QByteArrayView v = serverUtf8(col);
        if (v.contains('.') || v.contains('e') || v.contains('E'))
            return QVariant(real(col));
        return QVariant(serverInt64(col));
    }
    default:
        return QVariant(text(col));
    }
}

// ---------------------------------------------------------------------------

BulkInsert::BulkInsert(Database& db, const QString& table, const QStringList& columns) : m_db(db) {
    // Server: starts COPY in text format, with the table and column names written into the command
    // as given, and marks the connection as copying. SQLite: prepares one INSERT with a ? per
    // column, reused for every row. On failure m_error is set and ok() is false.
    if (db.m_pg) {
        if (db.serverCopyBusy()) {
            m_error = db.m_lastError;
            return;
        }
        m_buffer = "COPY " + table.toUtf8() + " (" + columns.join(QLatin1Char(',')).toUtf8() +
                   ") FROM STDIN";
        Result r(PQexec(db.m_pg, m_buffer.constData()));
        m_buffer.clear();
        if (!r || PQresultStatus(r.get()) != PGRES_COPY_IN) {
            m_error = resultMessage(db.m_pg, r.get());
            db.setServerError(resultState(db.m_pg, r.get()).constData(), m_error);
            return;
        }
        m_copying = true;
        db.m_pgCopying = true;
        return;
    }
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    m_insert = std::make_unique<Statement>(
        db, QStringLiteral("insert into %1 (%2) values (%3)")
                .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    if (!m_insert->ok())
        m_error = m_insert->error();
}

// A COPY still open here is ended with an error message, so the server rejects every row sent; the
// results are drained so the connection can take commands again.
BulkInsert::~BulkInsert() {
    if (m_copying && m_db.m_pg) {
        m_db.m_pgCopying = false;
        // Not finished: the rows must not land.
        PQputCopyEnd(m_db.m_pg, "cancelled");
        while (PGresult* r = PQgetResult(m_db.m_pg))
            PQclear(r);
    }
}

// Columns are numbered from 1 in call order. SQLite copies the bytes (SQLITE_TRANSIENT) and binds
// a null view as empty text. In COPY text format fields are separated by real tabs, so a tab,
// newline, carriage return or backslash in the value is escaped: a TAB b is sent as a, backslash,
// t, b.
BulkInsert& BulkInsert::add(QByteArrayView utf8) {
    if (!ok())
        return *this;
    ++m_column;
    if (m_insert) {
        sqlite3_bind_text(m_insert->m_stmt.get(), m_column, utf8.data() ? utf8.data() : "",
                          static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    if (m_column > 1)
        m_buffer.append('\t');
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            m_buffer.append("\\\\");
            break;
        case '\t':
            m_buffer.append("\\t");
            break;
        case '\n':
            m_buffer.append("\\n");
            break;
        case '\r':
            m_buffer.append("\\r");
            break;
        default:
            m_buffer.append(c);
        }
    }
    return *this;
}

// SQLite binds a native 64-bit integer; COPY takes its decimal text through the text add, which
// does its own ok() check.
BulkInsert& BulkInsert::add(qint64 value) {
    if (m_insert) {
        if (ok())
            sqlite3_bind_int64(m_insert->m_stmt.get(), ++m_column, value);
        return *this;
    }
    return add(QByteArrayView(QByteArray::number(value)));
}

// COPY text reads \N as NULL, while an empty field is an empty string.
BulkInsert& BulkInsert::addNull() {
    if (!ok())
        return *this;
    ++m_column;
    if (m_insert) {
        sqlite3_bind_null(m_insert->m_stmt.get(), m_column);
        return *this;
    }
    if (m_column > 1)
        m_buffer.append('\t');
    m_buffer.append("\\N");
    return *this;
}

// SQLite runs and resets the INSERT for each row. On the server rows build up in m_buffer and are
// sent once it reaches 1 << 20 bytes (1 MiB), which bounds both memory and round trips.
bool BulkInsert::endRow() {
    if (!ok())
        return false;
    m_column = 0;
    if (m_insert) {
        const bool done = m_insert->exec();
        m_insert->reset();
        if (!done)
            m_error = m_insert->error();
        return done;
    }
    m_buffer.append('\n');
    return m_buffer.size() < (1 << 20) || flush();
}

// PQputCopyData returns 1 when the data is queued; any other result is treated as a lost
// connection (08006), and the buffer is kept.
bool BulkInsert::flush() {
    if (m_buffer.isEmpty())
        return true;
    if (PQputCopyData(m_db.m_pg, m_buffer.constData(), static_cast<int>(m_buffer.size())) != 1) {
        m_error = QString::fromUtf8(PQerrorMessage(m_db.m_pg)).trimmed();
        m_db.setServerError("08006", m_error);
        return false;
    }
    m_buffer.clear();
    return true;
}

// SQLite has already inserted each row in endRow. On the server the copying flags are cleared
// first, the remaining buffer and the end of data are sent, and every result is read until libpq
// returns none, as it requires before the next command. The first failing result sets the error.
// Without finish the destructor aborts the COPY and no row lands.
bool BulkInsert::finish() {
    if (!ok())
        return false;
    if (m_insert)
        return true;
    if (!m_copying)
        return false;
    m_copying = false;
    m_db.m_pgCopying = false;
    if (!flush() || PQputCopyEnd(m_db.m_pg, nullptr) != 1) {
        m_error = QString::fromUtf8(PQerrorMessage(m_db.m_pg)).trimmed();
        while (PGresult* r = PQgetResult(m_db.m_pg))
            PQclear(r);
        return false;
    }
    bool done = true;
    while (PGresult* r = PQgetResult(m_db.m_pg)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && done) {
            done = false;
            m_error = resultMessage(m_db.m_pg, r);
            m_db.setServerError(resultState(m_db.m_pg, r).constData(), m_error);
        }
        PQclear(r);
    }
    return done;
}

// ---------------------------------------------------------------------------

namespace dialect {

// SQLite keeps the declared type. On the server the leading word and an optional "(n)" are
// replaced and the rest is kept. "INTEGER PRIMARY KEY" becomes "bigint GENERATED BY DEFAULT AS
// IDENTITY PRIMARY KEY" with the rest dropped; "VARCHAR(20) NOT NULL" becomes 'text COLLATE "C"
// NOT NULL'; "REAL DEFAULT 0" becomes "double precision DEFAULT 0". An empty declaration gives
// text COLLATE "C".
QString columnType(Engine engine, const QString& declared) {
    if (engine == Engine::Local)
        return declared;
    const QString d = declared.trimmed();
    static const QRegularExpression head(QStringLiteral("^([A-Za-z]+)\\s*(\\(\\s*\\d+\\s*\\))?"));
    const QRegularExpressionMatch m = head.match(d);
    const QString base = m.captured(1).toLower();
    QString rest = d.mid(m.capturedLength(0)).trimmed();
    if (!rest.isEmpty())
        rest.prepend(QLatin1Char(' '));
    const bool key = rest.contains(QLatin1String("PRIMARY KEY"), Qt::CaseInsensitive);
    if (base == QLatin1String("integer") || base == QLatin1String("int") ||
        base == QLatin1String("smallint") || base == QLatin1String("bigint")) {
        if (key)
            return QStringLiteral("bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
        return QStringLiteral("bigint") + rest;
    }
    if (base == QLatin1String("real") || base == QLatin1String("double") ||
        base == QLatin1String("float"))
        return QStringLiteral("double precision") + rest;
    // Every text, dates included, keeps its stored form and sorts by code
    // point as on the file.
    return QStringLiteral("text COLLATE \"C\"") + rest;
}

} // namespace dialect

// On the server, takes a transaction-scoped advisory lock on the pair (space, key); another
// session asking for the same pair waits until this transaction commits or rolls back. Outside an
// open transaction the lock lasts only for this statement. On SQLite it does nothing and returns
// true.
bool serializeOn(Database& d, LockSpace space, qint64 key) {
    if (d.engine() != Engine::Server)
        return true;
    Statement q(d, QStringLiteral("select pg_advisory_xact_lock(?,?)"));
    q.bind(1, static_cast<int>(space)).bind(2, static_cast<int>(key));
    return q.exec();
}

namespace dialect {

// Definitions that installServerFunctions runs in this order. DateMonthDay turns a YYYY-MM-DD
// text, optionally followed by a space or T, into MM-DD; it gives NULL for 1899-12-30, for
// malformed text and for impossible days, so 2023-02-29 gives NULL and 2024-02-29 gives "02-29".
// The step and final functions must exist before CREATE AGGREGATE refers to them, and the trigger
// function before the DO block uses it.
QStringList serverFunctions() {
    // DateCounts keeps two counters per field: the first counts fields in the given day's month,
    // the second those on the same month and day. For day '03-15' and fields '2020-03-15' and
    // '2021-03-02', one row gives {1,1,1,0}, shown as "1,1,1,0"; with no rows the result is ''.
    // instr maps to strpos, which is also 1-based and gives 0 when there is no match. The
    // trigger's payload is "schema.table pid" on the channel kBookChangeChannel.
    return {
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION DateMonthDay(v text) RETURNS text
LANGUAGE plpgsql IMMUTABLE AS $f$
DECLARE y int; m int; d int; dim int;
BEGIN
  IF v IS NULL OR substr(v, 1, 10) !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN RETURN NULL; END IF;
  IF length(v) > 10 AND substr(v, 11, 1) NOT IN (' ', 'T') THEN RETURN NULL; END IF;
  IF substr(v, 1, 10) = '1899-12-30' THEN RETURN NULL; END IF;
  y := substr(v, 1, 4)::int; m := substr(v, 6, 2)::int; d := substr(v, 9, 2)::int;
  IF m < 1 OR m > 12 OR d < 1 THEN RETURN NULL; END IF;
  dim := CASE WHEN m = 2 THEN CASE WHEN y % 4 = 0 AND (y % 100 <> 0 OR y % 400 = 0)
                                   THEN 29 ELSE 28 END
              WHEN m IN (4, 6, 9, 11) THEN 30 ELSE 31 END;
  IF d > dim THEN RETURN NULL; END IF;
  RETURN substr(v, 6, 5);
END $f$)"),
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION DateCountsStep(s int[], day text,
  VARIADIC f text[]) RETURNS int[] LANGUAGE plpgsql IMMUTABLE AS $f$
DECLARE k int; md text; n int := coalesce(array_length(f, 1), 0);
BEGIN
  IF day IS NULL OR length(day) <> 5 THEN
    RAISE EXCEPTION 'DateCounts: the day must be MM-dd';
  END IF;
  IF coalesce(array_length(s, 1), 0) = 0 THEN s := array_fill(0, ARRAY[2 * n]); END IF;
  FOR k IN 1..n LOOP
    md := DateMonthDay(f[k]);
    IF md IS NOT NULL AND substr(md, 1, 2) = substr(day, 1, 2) THEN
      s[2 * k - 1] := s[2 * k - 1] + 1;
      IF substr(md, 4, 2) = substr(day, 4, 2) THEN s[2 * k] := s[2 * k] + 1; END IF;
    END IF;
  END LOOP;
  RETURN s;
END $f$)"),
        QStringLiteral("CREATE OR REPLACE FUNCTION DateCountsFinal(s int[]) RETURNS text "
                       "LANGUAGE sql IMMUTABLE AS $f$ SELECT coalesce(array_to_string(s, ','), "
                       "'') $f$"),
        QStringLiteral("CREATE OR REPLACE AGGREGATE DateCounts(text, VARIADIC text[]) "
                       "(SFUNC = DateCountsStep, STYPE = int[], FINALFUNC = DateCountsFinal, "
                       "INITCOND = '{}')"),
        QStringLiteral("CREATE OR REPLACE FUNCTION instr(text, text) RETURNS integer "
                       "LANGUAGE sql IMMUTABLE AS $f$ SELECT strpos($1, $2) $f$"),
        // Every committed change to what the pages show is announced, so
        // that the other seats' pages refresh. Statement triggers: one NOTIFY
        // per statement however many rows, and the server folds equal ones
        // of a transaction into one delivered at commit.
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION smsclient_book_changed() RETURNS trigger
LANGUAGE plpgsql AS $f$
BEGIN
  PERFORM pg_notify('%1',
    TG_TABLE_SCHEMA || '.' || lower(TG_TABLE_NAME) || ' ' || pg_backend_pid());
  RETURN NULL;
END $f$)")
            .arg(QLatin1String(kBookChangeChannel)),
        // Only on the tables already there: a bare book gets the functions
        // before it has tables, and the layout upgrade runs this again.
        QStringLiteral(R"(DO $d$
DECLARE t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['customerinfo', 'customertypeinfo', 'fielddefines',
                           'smsrecords', 'smsrecorddetails', 'smssendbatches'] LOOP
    IF to_regclass(t) IS NOT NULL THEN
      EXECUTE format('DROP TRIGGER IF EXISTS smsclient_changed ON %I', t);
      EXECUTE format('CREATE TRIGGER smsclient_changed AFTER INSERT OR UPDATE OR DELETE '
                     'OR TRUNCATE ON %I FOR EACH STATEMENT '
                     'EXECUTE FUNCTION smsclient_book_changed()', t);
    END IF;
  END LOOP;
END $d$)"),
    };
}

} // namespace dialect

} // namespace db
