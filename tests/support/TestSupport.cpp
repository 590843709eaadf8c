/*
 * Provides the shared plumbing for tests. A prompter answers dialogs from queues the test fills in
 * advance and records what was shown. TempHome points the program's environment variables at a
 * temporary folder and, on the server engine, creates a schema just for that home, dropping it
 * when the home is destroyed. ServerScratch does the same on the server without touching the
 * environment, and EnvGuard puts back any variables it names. The remaining helpers open a data
 * module or book for a home, read query results and whole databases as comparable text, and write
 * files and workbooks.
 */
#include "TestSupport.h"

#include "SheetFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

// Every prompt is recorded. Only a Conf prompt takes an answer from the queue; the other kinds
// return true. A Conf prompt with an empty queue returns false.
bool ScriptedPrompter::Message(PromptKind kind, const QString& caption, const QString& text) {
    Shown.push_back({kind, caption, text});
    if (kind != PromptKind::Conf)
        return true;
    if (ConfAnswers.empty())
        return false;
    const bool answer = ConfAnswers.front();
    ConfAnswers.pop_front();
    return answer;
}

// FileRequests counts every request, even one made when no answer is queued, which then gets an
// empty string.
QString ScriptedPrompter::OpenFileName(const QString& title, const QString&, const QString&) {
    ++FileRequests;
    LastFileTitle = title;
    if (FileAnswers.empty())
        return QString();
    QString answer = FileAnswers.front();
    FileAnswers.pop_front();
    return answer;
}

QString ScriptedPrompter::SaveFileName(const QString& title, const QString& filter,
                                       const QString& suggested, const QString& defaultSuffix) {
    LastSuffix = defaultSuffix;
    LastSuggested = suggested;
    // Draws from the same FileAnswers queue as OpenFileName, so a save also raises FileRequests
    // and sets LastFileTitle.
    QString answer = OpenFileName(title, filter, suggested);
    // The suffix is added only when the chosen name has no dot. With suffix "csv", "out" becomes
    // "out.csv" and "out.txt" stays as it is. fileName() drops the folders, so a dot in a folder
    // name does not count.
    if (!answer.isEmpty() && !defaultSuffix.isEmpty() &&
        !QFileInfo(answer).fileName().contains(QLatin1Char('.')))
        answer += QLatin1Char('.') + defaultSuffix;
    return answer;
}

std::optional<QString> ScriptedPrompter::InputText(const QString&, const QString&, const QString&) {
    if (InputAnswers.empty())
        return std::nullopt;
    // A queued nullopt is taken off the queue and returned as nullopt, just as an empty queue
    // returns nullopt.
    const bool given = InputAnswers.front().has_value();
    const QString text = given ? *InputAnswers.front() : QString();
    InputAnswers.pop_front();
    return given ? std::optional<QString>(text) : std::nullopt;
}

QStringList ScriptedPrompter::Texts() const {
    QStringList texts;
    for (const PromptRecord& r : Shown)
        texts << r.Text;
    return texts;
}

bool TestOnServer() {
    return qgetenv("SMSCLIENT_TEST_ENGINE") == "server";
}

bool OpenTestBook(const TempHome& home, db::Database& d) {
    if (home.OnServer())
        return d.openServer(home.DatabaseUrl()) && d.installServerFunctions();
    return d.open(home.File("f.db"), TestKey());
}

QString TestServerUrl() {
    return qEnvironmentVariable("SMSCLIENT_TEST_PG_URL");
}

// The three previous values are saved before anything is overwritten, so the destructor can put
// them back.
TempHome::TempHome()
    : m_oldHome(qgetenv("SMSCLIENT_HOME")), m_oldLock(qgetenv("SMSCLIENT_LOCK_DIR")),
      m_oldUrl(qgetenv("SMSCLIENT_DB_URL")), m_hadUrl(qEnvironmentVariableIsSet("SMSCLIENT_DB_URL")) {
    QDir().mkpath(m_dir.path() + QStringLiteral("/lock"));
    qputenv("SMSCLIENT_HOME", QFile::encodeName(m_dir.path()));
    qputenv("SMSCLIENT_LOCK_DIR", QFile::encodeName(m_dir.path() + QStringLiteral("/lock")));
    // On the local engine only the two folders are set.
    if (!TestOnServer())
        return;
    const QString base = TestServerUrl();
    if (base.isEmpty()) {
        ADD_FAILURE() << "SMSCLIENT_TEST_PG_URL is not set: run the tests through scripts/test.sh";
        return;
    }
    // The process id together with a per-process counter keeps schemas apart both within one run
    // and across test processes running at once. For example, the second home in process 4242 gets
    // schema t4242_2.
    static int made = 0;
    const QString schema = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
    db::Database admin;
    if (!admin.openServer(base) ||
        !admin.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1").arg(schema))) {
        ADD_FAILURE() << "test server: " << admin.lastError().toStdString();
        return;
    }
    m_schema = schema;
    // options carries -c search_path=<schema>, with %3D standing for "=", so unqualified table
    // names land in this schema. The separator is "&" when the URL already has a query, otherwise
    // "?".
    m_url = base + (base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
            QStringLiteral("options=-csearch_path%3D") + schema;
    qputenv("SMSCLIENT_DB_URL", m_url.toUtf8());
}

TempHome::~TempHome() {
    auto restore = [](const char* name, const QByteArray& old) {
        // An empty saved value is unset here. Only the URL variable keeps a was-set flag, so an
        // empty but set URL comes back set.
        if (old.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, old);
    };
    restore("SMSCLIENT_HOME", m_oldHome);
    restore("SMSCLIENT_LOCK_DIR", m_oldLock);
    if (m_hadUrl)
        qputenv("SMSCLIENT_DB_URL", m_oldUrl);
    else
        qunsetenv("SMSCLIENT_DB_URL");
    // m_schema is set only after the constructor created the schema, so a failed setup drops
    // nothing.
    if (!m_schema.isEmpty()) {
        db::Database admin;
        // A connection a test left open must not hold the run up.
        if (admin.openServer(TestServerUrl()))
            admin.exec(QStringLiteral("SET lock_timeout = '5s'; DROP SCHEMA IF EXISTS %1 CASCADE")
                           .arg(m_schema));
    }
}

ServerScratch::ServerScratch() {
    const QString base = TestServerUrl();
    // Without a test server URL there is no schema and no failure, and m_url stays empty.
    if (base.isEmpty())
        return;
    static int made = 0;
    // Uses the prefix "s" and its own counter, so these names never clash with TempHome's "t"
    // schemas.
    const QString schema =
        QStringLiteral("s%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
    db::Database admin;
    if (!admin.openServer(base) ||
        !admin.exec(
            QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1").arg(schema))) {
        ADD_FAILURE() << "test server: " << admin.lastError().toStdString();
        return;
    }
    m_schema = schema;
    m_url = base + (base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
            QStringLiteral("options=-csearch_path%3D") + schema;
}

ServerScratch::~ServerScratch() {
    if (m_schema.isEmpty())
        return;
    db::Database admin;
    if (admin.openServer(TestServerUrl()))
        admin.exec(QStringLiteral("SET lock_timeout = '5s'; DROP SCHEMA IF EXISTS %1 CASCADE")
                       .arg(m_schema));
}

EnvGuard::EnvGuard(std::initializer_list<const char*> names) {
    // Records for each name whether it was set, so the destructor can tell an empty but set
    // variable from an unset one.
    for (const char* n : names)
        m_saved.push_back({n, qEnvironmentVariableIsSet(n), qgetenv(n)});
}

EnvGuard::~EnvGuard() {
    for (const Saved& s : m_saved) {
        if (s.Set)
            qputenv(s.Name, s.Value);
        else
            qunsetenv(s.Name);
    }
}

QString TempHome::Dir() const {
    return m_dir.path() + QLatin1Char('/');
}

std::unique_ptr<TDataModule1> OpenDataModule(const TempHome& home, IRebuildProgress* progress,
                                             QString* error,
                                             std::function<void(const char* step)> onStep) {
    auto dm = std::make_unique<TDataModule1>(
        TDataModuleOptions{home.Dir(), TestKey(), progress, {}, std::move(onStep),
                           home.DatabaseUrl()});
    // Returns nullptr when DataModuleCreate fails; error is handed to it.
    if (!dm->DataModuleCreate(error))
        return nullptr;
    return dm;
}

QStringList column(db::Database& d, const QString& sql) {
    QStringList out;
    db::Statement q(d, sql);
    // Collects the first column as text. EXPECT_TRUE reports a failed query as a test failure, but
    // the rows read so far are still returned.
    while (q.step())
        out << q.text(0);
    EXPECT_TRUE(q.ok()) << q.error().toStdString();
    return out;
}

QString dump(db::Database& d) {
    QStringList tables;
    QString out;
    // On the local engine the text holds the stored schema SQL, then the rows. On the server each
    // entry is relkind followed by the name: "rcontacts" is the table contacts, and "i..." is an
    // index, which is listed with its columns but has no rows.
    if (d.engine() == db::Engine::Local) {
        out = column(d, "select sql from sqlite_master order by name").join('\n');
        tables = column(d, "select name from sqlite_master where type='table' order by name");
    } else {
        // Tables and indexes by name, each with its columns.
        for (const QString& entry :
             column(d, "select c.relkind::text || c.relname::text from pg_class c join pg_namespace n on "
                       "n.oid=c.relnamespace where n.nspname=current_schema() and c.relkind in "
                       "('r','i') order by c.relname")) {
            const QString name = entry.mid(1);
            if (entry.startsWith('r'))
                tables << name;
            out += '\n' + name + '(' + d.columnsOf(name).join(',') + ')';
        }
    }
    for (const QString& t : tables) {
        // Rows in the order they were written: by ID, or by the first column.
        db::Statement q(d, "select * from " + db::quoteIdentifier(t) + " order by 1");
        while (q.step()) {
            out += '\n' + t + ':';
            for (int c = 0; c < q.columnCount(); ++c)
                out += (q.isNull(c) ? QString("<null>") : q.text(c)) + '|';
        }
    }
    return out;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Succeeds only when the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool WriteXlsx(const QString& path, const QList<QStringList>& rows) {
    QList<QList<XCell>> cells;
    for (const QStringList& row : rows) {
        QList<XCell>& out = cells.emplace_back();
        for (const QString& text : row) {
            bool number = false;
            // Text becomes a number only if it converts back to exactly the same text. "42" is
            // written as 42.0, while "042", "+42" and "1.5" stay text.
            const qlonglong v = text.toLongLong(&number);
            if (number && text == QString::number(v))
                out << double(v);
            else
                out << text;
        }
    }
    // No sheet name is passed, so libxlsxwriter picks its own default instead of the default
    // parameter of WriteSheetCells.
    return WriteSheetCells(path, cells, nullptr);
}
