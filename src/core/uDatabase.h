#pragma once
// Thin RAII layer over the two engines a book can live on: the local
// encrypted file (sqlite3 / SQLCipher C API) and a PostgreSQL server (libpq).
// Nothing else in the program calls either API.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;

namespace db {

// Cipher settings shared by every connection that opens one of our files.
// The page size is not stored in the clear, so a file written with one value
// cannot be read with another: keep every open going through here.
struct CipherSettings {
    static constexpr int kPageSize = 4096;
};

// Primary result codes the callers need to tell apart.
enum class ErrorKind {
    None,
    NotADatabase, // wrong key, not SQLite, or damaged beyond reading
    Busy,         // locked by another connection or process
    CantOpen,     // missing folder, permission
    ReadOnly,
    Full,
    IoError,
    ConnectionLost, // the server went away after the connection was made
    Other,
};

// A NOTIFY the server delivered to a connection that listens.
struct ServerNotification {
    QString Channel;
    QString Payload;
    int Pid = 0; // the backend that sent it
};

enum class Engine {
    Local,  // the encrypted file
    Server, // PostgreSQL
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating if missing) the file at path. A non-empty key turns on
    // encryption with CipherSettings; the key is proven with a read of
    // sqlite_master before this returns true.
    bool open(const QString& path, const QByteArray& key);
    // Connects to a PostgreSQL server. url is a libpq connection URI without
    // a password (the password comes from a password file); password, when
    // not empty, is handed to libpq and kept nowhere. sslmode defaults to
    // "require" for a host that is not this machine.
    bool openServer(const QString& url, const QByteArray& password = QByteArray());
    // A second session on the server other is connected to, with its options
    // and credentials: the caller never holds the password. A connect that
    // hangs gives up after a few seconds.
    bool openServerLike(const Database& other);
    void close();
    // The server connection went away (server stopped, network cut). Every
    // statement fails until reconnect() succeeds.
    bool connectionLost() const;
    // Connects again with the options of the first connection. Statements
    // and transactions of the lost connection are gone: whatever was not
    // committed was not written. False (with the reason) while the server is
    // still unreachable; the file has nothing to reconnect.
    bool reconnect();
    bool isOpen() const { return m_db != nullptr || m_pg != nullptr; }
    Engine engine() const { return m_pg ? Engine::Server : Engine::Local; }
    // The file's path, or the server's URI.
    QString path() const { return m_path; }

    // Names of the tables and indexes of the book (not temporary ones), lower case.
    QStringList schemaObjects(bool* ok = nullptr);
    // Columns of a table in their declared order; empty when there is none.
    QStringList columnsOf(const QString& table);
    // The layout version the book records (0 when none).
    int layoutVersion();
    bool setLayoutVersion(int version);
    // The functions the SQL of the program uses besides the engine's own:
    // given by the program to every file connection at open; created in the
    // book on a server (run with the layout upgrade).
    bool installServerFunctions();

    // Server notifications. listen() subscribes this session to a channel;
    // takeNotifications() reads what has arrived without waiting (after it,
    // connectionLost() tells whether the server went away). The socket is
    // the one to watch for arrivals; it changes with reconnect().
    bool listen(const QString& channel);
    QList<ServerNotification> takeNotifications();
    int socketDescriptor() const;
    // The server process of this session (0 on the file): what a
    // notification names as its sender.
    int backendPid() const;

    // Runs one or more statements without results.
    bool exec(const QString& sql);

    // Copies this database into target (open under the same cipher settings)
    // as one snapshot taken under a read lock, whatever the journal mode.
    // Refused while this connection has a transaction open: the copy would
    // carry rows that are not committed.
    bool backupTo(Database& target);

    qint64 lastInsertId() const;
    int changes() const;
    int transactionDepth() const { return m_depth; }
    // Whether a transaction is open on the connection, one begun by hand
    // included.
    bool inTransaction() const;

    QString lastError() const { return m_lastError; }
    int lastErrorCode() const { return m_lastCode; }
    ErrorKind lastErrorKind() const;

    sqlite3* handle() const { return m_db; }
    pg_conn* serverHandle() const { return m_pg; }

private:
    friend class Statement;
    friend class Transaction;
    friend class BulkInsert;
    void setError(int code);
    void setError(int code, const QString& message);
    void setServerError(const char* sqlState, const QString& message);
    bool serverExec(const QByteArray& sql);
    // Takes a new connection (or reports why there is none) and starts its session.
    bool adoptServerConnection(pg_conn* conn);
    bool startServerSession();
    void closeServer();
    bool serverTransactionFailed() const;
    qint64 serverLastInsertId() const;
    static ErrorKind serverErrorKind(const QByteArray& sqlState);

    sqlite3* m_db = nullptr;
    pg_conn* m_pg = nullptr;
    qint64 m_pgChanges = 0;
    quint64 m_pgNextName = 0;
    // A COPY under way: any other command would end it, so none is sent.
    bool m_pgCopying = false;
    bool serverCopyBusy();
    quint64 m_pgConnId =
        0; // tells a statement whether its connection is still the one it was made on
    QString m_path;
    QString m_lastError;
    int m_lastCode = 0;
    QByteArray m_sqlState; // server errors: the SQLSTATE
    int m_depth = 0;
};

class Statement {
public:
    Statement(Database& db, const QString& sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&&) noexcept;
    ~Statement();

    bool ok() const { return (m_stmt != nullptr || m_pg != nullptr) && m_error.isEmpty(); }
    QString error() const { return m_error; }

    // 1-based index, as in SQL.
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const char* value) { return bind(index, QString::fromUtf8(value)); }
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, int value) { return bind(index, static_cast<qint64>(value)); }
    Statement& bind(int index, double value);
    Statement& bindNull(int index);
    // UTF-8 bytes that stay valid until the statement is stepped or reset:
    // loops that bind many texts spare a copy per value.
    Statement& bindStatic(int index, QByteArrayView utf8);
    Statement& bind(int index, const QVariant& value);
    // Named parameter such as ":name".
    Statement& bind(const char* name, const QString& value);
    Statement& bind(const char* name, qint64 value);
    Statement& bind(const char* name, int value) { return bind(name, static_cast<qint64>(value)); }

    // True while a row is available; false when done or on error (see ok()).
    bool step();
    // Steps to the end; true on success.
    bool exec();
    // Ready for the next round of binds and steps; the bound values stay.
    void reset();
    void clearBindings();

    int columnCount() const;
    QString columnName(int col) const;
    // Declared type of a result column taken straight from a table column.
    QString columnDeclType(int col) const;
    bool isNull(int col) const;
    QString text(int col) const;
    // The column's UTF-8 bytes, valid until the next step or reset.
    QByteArrayView utf8(int col) const;
    qint64 int64(int col) const;
    int integer(int col) const { return static_cast<int>(int64(col)); }
    double real(int col) const;
    QVariant value(int col) const;

private:
    friend class BulkInsert;
    struct Finalizer {
        void operator()(sqlite3_stmt* s) const;
    };
    struct Server;
    int paramIndex(const char* name);
    void check(int rc);
    void serverPrepare(const QString& sql);
    void serverFail(const QString& message, const char* sqlState);
    Statement& serverBind(int index, const QByteArray& value);
    int serverParamIndex(const char* name) const;
    bool serverStep();
    void serverReset();
    void serverClearBindings();
    int serverColumnCount() const;
    QString serverColumnName(int col) const;
    bool serverIsNull(int col) const;
    QByteArrayView serverUtf8(int col) const;
    qint64 serverInt64(int col) const;
    QVariant serverValue(int col) const;

    Database* m_db;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_stmt;
    std::unique_ptr<Server> m_pg;
    QString m_error;
};

// Many rows into one table as fast as the engine takes them: one prepared
// insert on the file, COPY on the server. Values go in column order; a row
// ends with endRow(). Nothing is visible to other statements of the same
// connection until finish().
class BulkInsert {
public:
    BulkInsert(Database& db, const QString& table, const QStringList& columns);
    ~BulkInsert();
    BulkInsert(const BulkInsert&) = delete;
    BulkInsert& operator=(const BulkInsert&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    BulkInsert& add(QByteArrayView utf8);
    BulkInsert& add(const QString& value) { return add(QByteArrayView(value.toUtf8())); }
    BulkInsert& add(qint64 value);
    BulkInsert& addNull();
    bool endRow();
    bool finish();

private:
    bool flush();

    Database& m_db;
    std::unique_ptr<Statement> m_insert; // file
    int m_column = 0;
    QByteArray m_buffer; // server: COPY text rows not yet sent
    bool m_copying = false;
    QString m_error;
};

// Begins in the constructor and rolls back in the destructor unless committed.
// Nested guards become savepoints, so a helper may open its own transaction
// inside a caller's.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool ok() const { return m_active; }
    bool commit();
    void rollback();

private:
    Database& m_db;
    int m_level = 0;
    bool m_active = false;
};

// The statement text the server takes: "?", "?N" and ":name" become "$N",
// "[name]" a plain name. names receives the named parameters in order of
// their numbers; count the highest number.
QByteArray translateSql(const QString& sql, QList<QByteArray>* names, int* count);

// What libpq is given for a server URI: the URI itself, UTF-8 and, where
// the URI names no sslmode and a host is not this machine, sslmode
// "require". Empty, with the reason in error, for a URI libpq cannot read
// or one that carries a password.
QList<QPair<QByteArray, QByteArray>> serverConnectionOptions(const QString& url, QString* error);

// SQL text that differs between the engines.
namespace dialect {
// Column type of a table definition as the engine takes it.
QString columnType(Engine engine, const QString& declared);
// Statements that give the server the functions the file gets from the
// program itself (DateMonthDay, DateCounts, instr): run once per book.
QStringList serverFunctions();
// The channel a server book announces its committed changes on. The payload
// is "<schema>.<table> <pid>": the table changed (lower case) and the server
// process of the session that changed it.
inline constexpr char kBookChangeChannel[] = "smsclient_book";
} // namespace dialect

// Work that must not interleave with the same work of another seat.
enum class LockSpace {
    Accounts = 1,  // a new account's ID
    GroupTree = 2, // one user's group tree (key: the user)
    Layout = 3,    // creating or upgrading the book's tables
    Send = 4,      // one send's journal (key: the record)
};
// Holds the lock until the current transaction ends; call it inside one. On
// the server an advisory transaction lock (other seats wait for it); on the
// file nothing, as a file has one seat and its write lock one writer. False
// only when the server refused.
bool serializeOn(Database& d, LockSpace space, qint64 key = 0);

// Quotes an identifier for SQL text. Callers check it against a known list
// first; this only keeps the text well-formed.
QString quoteIdentifier(const QString& name);

} // namespace db
