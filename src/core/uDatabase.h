#pragma once
// Thin RAII layer over the sqlite3 (SQLCipher) C API. Nothing else in the
// program calls sqlite3 directly.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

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
    Other,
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
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }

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

    QString lastError() const { return m_lastError; }
    int lastErrorCode() const { return m_lastCode; }
    ErrorKind lastErrorKind() const;

    sqlite3* handle() const { return m_db; }

private:
    friend class Statement;
    friend class Transaction;
    void setError(int code);
    void setError(int code, const QString& message);

    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_lastError;
    int m_lastCode = 0;
    int m_depth = 0;
};

class Statement {
public:
    Statement(Database& db, const QString& sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&&) noexcept = default;

    bool ok() const { return m_stmt != nullptr && m_error.isEmpty(); }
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
    struct Finalizer {
        void operator()(sqlite3_stmt* s) const;
    };
    int paramIndex(const char* name);
    void check(int rc);

    Database* m_db;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_stmt;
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

// Quotes an identifier for SQL text. Callers check it against a known list
// first; this only keeps the text well-formed.
QString quoteIdentifier(const QString& name);

} // namespace db
