#pragma once
// Shared fixtures: a scripted prompter and a throw-away application folder.

#include "core/uDataModule.h"
#include "core/uPrompter.h"

#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

struct PromptRecord {
    PromptKind Kind;
    QString Caption;
    QString Text;
};

// Records every prompt and answers from queues; an empty queue answers
// "cancel" (false, empty file name, no input).
class ScriptedPrompter : public IPrompter {
public:
    bool Message(PromptKind kind, const QString& caption, const QString& text) override;
    QString OpenFileName(const QString& title, const QString& filter, const QString& dir) override;
    // Adds defaultSuffix to an answer without one, as the real dialog does.
    QString SaveFileName(const QString& title, const QString& filter, const QString& suggested,
                         const QString& defaultSuffix) override;
    std::optional<QString> InputText(const QString& caption, const QString& label,
                                     const QString& initial) override;

    QStringList Texts() const;

    std::vector<PromptRecord> Shown;
    int FileRequests = 0;  // file dialogs asked for
    QString LastFileTitle; // title of the last file dialog
    QString LastSuffix;    // default suffix of the last save dialog
    QString LastSuggested; // name the last save dialog proposed
    std::deque<bool> ConfAnswers;
    std::deque<QString> FileAnswers;
    std::deque<std::optional<QString>> InputAnswers;
};

// A temporary application folder and lock folder, set through the
// environment for the lifetime of the object.
//
// The engine the book lives on is chosen here for every test: with
// SMSCLIENT_TEST_ENGINE=server (the test command registers each logic test
// a second time so) the book is a schema of its own on the test server
// ($SMSCLIENT_TEST_PG_URL), named in $SMSCLIENT_DB_URL while the object
// lives and dropped with it.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString Dir() const; // with trailing separator
    QString File(const QString& name) const { return Dir() + name; }
    // The server book's URI; empty on the local file.
    QString DatabaseUrl() const { return m_url; }
    bool OnServer() const { return !m_url.isEmpty(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldLock;
    QByteArray m_oldUrl;
    bool m_hadUrl = false;
    QString m_url;
    QString m_schema;
};

// A schema of its own on the test server, whatever engine the run's books
// use, dropped with the object: a second book for copies between engines.
// Url() is empty when no test server is named.
class ServerScratch {
public:
    ServerScratch();
    ~ServerScratch();
    ServerScratch(const ServerScratch&) = delete;
    ServerScratch& operator=(const ServerScratch&) = delete;
    QString Url() const { return m_url; }

private:
    QString m_schema;
    QString m_url;
};

// Opens a bare book for home: the file "f.db" in its folder, or its schema
// on the test server with the program's SQL functions in it.
bool OpenTestBook(const TempHome& home, db::Database& d);

// Whether this run's books are on the test server.
bool TestOnServer();
// The test server's URI (the database all test books are schemas of).
QString TestServerUrl();

// Environment variables as they were, put back when the object goes.
class EnvGuard {
public:
    explicit EnvGuard(std::initializer_list<const char*> names);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    struct Saved {
        const char* Name;
        bool Set;
        QByteArray Value;
    };
    std::vector<Saved> m_saved;
};

inline const QByteArray& TestKey() {
    static const QByteArray key = QByteArrayLiteral("Kw7#pXe2");
    return key;
}

// Column 0 of every row of sql.
QStringList column(db::Database& d, const QString& sql);
// Schema and rows of every permanent table: equal dumps mean equal data.
QString dump(db::Database& d);
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
// An .xlsx file of one sheet holding rows; a text that is a plain integer is
// written as a number, as a sheet typed by hand holds it.
bool WriteXlsx(const QString& path, const QList<QStringList>& rows);

// A data module over home's folder, already created; nullptr on failure.
// onStep: see TDataModuleOptions::OnStep.
std::unique_ptr<TDataModule1> OpenDataModule(const TempHome& home,
                                             IRebuildProgress* progress = nullptr,
                                             QString* error = nullptr,
                                             std::function<void(const char* step)> onStep = {});
