/*
 * Opens the book and carries the data operations shared by the pages. With a server URI it opens a
 * PostgreSQL session and makes the tables there. Otherwise it opens the SQLite file under the key,
 * rebuilding the file first when the key cannot read it. The rebuild uses both connections:
 * UniConnection1 builds the new file beside the old one, UniConnection2 reads the old file, and
 * the old file is kept under another name before the new one takes its place. DataModuleCreate
 * must run before anything else here, since every other method works on UniConnection1 and on the
 * settings it caches.
 */
#include "uDataModule.h"

#include "Common.h"
#include "uAppEnv.h"
#include "uFileOps.h"
#include "uSchema.h"
#include "uSmsText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QThread>

#include <unistd.h>

namespace {

const QString kDatabaseFileName = QStringLiteral("corvane.db");
const QString kBackupFolderName = QStringLiteral("dbbacks");

// Lets the window repaint and take input during long work; does nothing while no application
// object exists.
void pumpEvents(int maxMs = 0) {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs);
}

// Rewrites a stored date-time as "yyyy-MM-dd HH:mm:ss"; the zero date
// (1899-12-30) becomes the empty text. Texts that are not date-times are kept
// as they are, so nothing is lost.
QString normaliseDateTime(const QString& value) {
    // The formats are tried in order and the first that parses wins: "2020-01-02T03:04:05" matches
    // the third and becomes "2020-01-02 03:04:05"; "2020-01-02" matches the last and becomes
    // "2020-01-02 00:00:00".
    static const char* const formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz",
                                          "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"};
    const QString v = value.trimmed();
    for (const char* f : formats) {
        const QDateTime dt = QDateTime::fromString(v, QString::fromLatin1(f));
        if (dt.isValid()) {
            // Any time on the zero date counts as no date, whichever format matched.
            if (dt.date() == QDate(1899, 12, 30))
                return QString();
            return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
    }
    // The untrimmed original is returned, so leading or trailing blanks survive on texts that are
    // not dates.
    return value;
}

// A stored integer setting; defval when empty or not a whole number.
int paramInt(const QString& text, int defval) {
    // " 12 " gives 12 because it is trimmed before parsing; "12abc" and a text of only blanks give
    // defval.
    if (text.isEmpty())
        return defval;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : defval;
}

// A server's message may quote what it was given; the password never
// reaches the screen.
QString withoutSecret(QString text, const QByteArray& password) {
    // Every occurrence is masked. An empty password is skipped, as there is nothing to hide.
    if (!password.isEmpty())
        text.replace(QString::fromUtf8(password), QStringLiteral("***"));
    return text;
}

// "DATETIME" and " datetime " match; any other declared type, such as "timestamp", does not.
bool isDateTimeType(const QString& declType) {
    return declType.trimmed().compare(QLatin1String("datetime"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Nothing is opened here; the connections stay closed until DataModuleCreate.
TDataModule1::TDataModule1(TDataModuleOptions options) : m_options(std::move(options)) {}

TDataModule1::~TDataModule1() {
    DataModuleDestroy();
}

QString TDataModule1::DatabasePath() const {
    // AppDir already ends with a separator, so plain concatenation gives a full path.
    return m_options.AppDir + kDatabaseFileName;
}

bool TDataModule1::DataModuleCreate(QString* error) {
    // The backup folder is made for a server book as well, since backups are files in either case.
    m_databaseBackupDir = m_options.AppDir + kBackupFolderName + QLatin1Char('/');
    QDir().mkpath(m_databaseBackupDir);

    // The login fields are reset, so a repeated create starts logged out.
    UserId = 0;
    UserChanged = false;
    UserName.clear();
    m_serviceQQs.clear();

    // Cleared first, so the flag only describes the outcome of this attempt.
    m_serverUnreachable = false;
    // A non-empty URI decides for the server; the local file is then never opened.
    if (!m_options.DatabaseUrl.isEmpty()) {
        if (!UniConnection1.openServer(m_options.DatabaseUrl, m_options.DatabasePassword)) {
            // libpq does not tell a server that is down from one that
            // refused: either way the operator may mend it and try again.
            m_serverUnreachable = true;
            if (error)
                *error = ServerUnreachableText(
                    withoutSecret(UniConnection1.lastError(), m_options.DatabasePassword));
            // Closed on failure, so the caller never keeps a half-open connection.
            UniConnection1.close();
            return false;
        }
        // Here the server answered but the tables could not be made, so m_serverUnreachable stays
        // false and the caller can tell this case from an unreachable server.
        if (!schema::CreateTables(UniConnection1, m_options.OnStep)) {
            if (error)
                *error = QStringLiteral("无法使用数据库服务器“%1”：%2\n"
                                        "请确认服务器正在运行、地址和密码文件正确，"
                                        "然后重新启动程序。")
                             .arg(m_options.DatabaseUrl, UniConnection1.lastError());
            UniConnection1.close();
            return false;
        }
        // Settings are read only after the tables exist, so SystemParams is there to query.
        readCachedSettings();
        return true;
    }

    const QString path = DatabasePath();
    // Words the failure for the operator with the file path in native form and returns false, so
    // each caller can write "return fail(...)".
    auto fail = [&](const db::Database& c) {
        if (error)
            *error = QStringLiteral("无法打开数据库文件“%1”：%2\n"
                                    "请确认该文件未被其他程序占用、有读写权限且磁盘空间充足，"
                                    "然后重新启动程序。")
                         .arg(QDir::toNativeSeparators(path), c.lastError());
        return false;
    };

    if (!UniConnection1.open(path, m_options.Key)) {
        // Only a file that cannot be read with the key is rebuilt; a locked
        // file, a permission or a full disk must not move the data aside.
        if (UniConnection1.lastErrorKind() != db::ErrorKind::NotADatabase)
            return fail(UniConnection1);
        // The rebuild leaves UniConnection1 closed, so the file is opened again. If the rebuild
        // gave up, the same old file fails in the same way and is reported.
        RebuildDatabase(path);
        if (!UniConnection1.open(path, m_options.Key))
            return fail(UniConnection1);
    }
    // A rebuild cut off before its file was put in place, while the file now
    // opens after all (the key setting was mended meanwhile).
    fileops::RemoveWithSideFiles(RebuildPartPath(path));

    // The tables are made on an existing file as well, after any rebuild.
    CreateTables();
    readCachedSettings();
    return true;
}

QString TDataModule1::SettingsFile() const {
    // An empty setting falls back to the path the app environment gives.
    return m_options.SettingsFile.isEmpty() ? appenv::SettingsFilePath() : m_options.SettingsFile;
}

QString TDataModule1::ServerUnreachableText(const QString& reason) {
    return QStringLiteral("无法连接数据库服务器：%1").arg(reason);
}

QString TDataModule1::ConnectionLostText() {
    return QStringLiteral("与数据库服务器的连接已断开");
}

bool TDataModule1::ReconnectDatabase(QString* error) {
    auto fail = [&] {
        if (error)
            *error = withoutSecret(UniConnection1.lastError(), m_options.DatabasePassword);
        return false;
    };
    // A file book has no session to lose, so this counts as success at once.
    if (!OnServer())
        return true;
    // CreateTables runs only on the new session; on either failure the reason is returned with the
    // password masked.
    if (!UniConnection1.reconnect())
        return fail();
    // The temporary tables went with the old session.
    if (!schema::CreateTables(UniConnection1, m_options.OnStep))
        return fail();
    return true;
}

bool TDataModule1::TryServer(const QString& url, const QByteArray& password, QString* error) {
    // A probe connection of its own, so UniConnection1 is never touched. It is closed whatever the
    // outcome.
    db::Database probe;
    const bool ok = probe.openServer(url, password);
    if (!ok && error)
        *error = withoutSecret(probe.lastError(), password);
    probe.close();
    return ok;
}

void TDataModule1::DataModuleDestroy() {
    // Closes the old-file connection first, then the working one. The other cached settings keep
    // their values.
    UniConnection2.close();
    UniConnection1.close();
    m_serviceQQs.clear();
}

void TDataModule1::CreateTables() {
    // The outcome is not reported to the caller.
    schema::CreateTables(UniConnection1, m_options.OnStep);
}

void TDataModule1::readCachedSettings() {
    // One statement for all of them, as each read of its own takes the file's
    // lock anew. A name absent from the table takes the default.
    static const QStringList names = {"Func_BatchSendSMNormal",
                                      "Func_BatchSendSMVar",
                                      "Func_QueryBalance",
                                      "Func_ChangePswd",
                                      "Func_QueryReport",
                                      "Func_QueryReply",
                                      "CompanyPhone",
                                      "CompanyWebSite",
                                      "CompanyCopyRight",
                                      "ServiceQQs",
                                      "SmsOneWordCount",
                                      "SmsMultiWordCount",
                                      "SmsSendNumberCountNormal",
                                      "SmsSendNumberCountVar"};
    // One placeholder per name: "?," repeated 14 times and chopped by one character gives 14 "?"
    // marks separated by commas, bound in order below from position 1.
    db::Statement q(UniConnection1,
                    QStringLiteral("select ParamName,ParamValue from SystemParams where ParamName "
                                   "in (%1)")
                        .arg(QStringLiteral("?,").repeated(names.size()).chopped(1)));
    for (qsizetype i = 0; i < names.size(); ++i)
        q.bind(int(i) + 1, names[i]);
    QHash<QString, QString> stored;
    while (q.step())
        stored.insert(q.text(0), q.text(1));
    // Only an absent name takes defval; a stored empty value stays empty.
    auto text = [&](const char* name, const QString& defval) {
        const auto it = stored.constFind(QLatin1String(name));
        return it == stored.cend() ? defval : *it;
    };
    // An absent name gives the empty text, which paramInt turns into defval, as does a stored
    // non-number: "abc" for SmsOneWordCount gives 70.
    auto number = [&](const char* name, int defval) {
        return paramInt(text(name, QString()), defval);
    };

    m_funcBatchSendSMSNormal = text("Func_BatchSendSMNormal", {});
    m_funcBatchSendSMSVar = text("Func_BatchSendSMVar", {});
    m_funcQueryBalance = text("Func_QueryBalance", {});
    m_funcChangePswd = text("Func_ChangePswd", {});
    m_funcQueryReport = text("Func_QueryReport", {});
    // The only text setting with a non-empty default.
    m_funcQueryReply = text("Func_QueryReply", QStringLiteral("msg/QueryMo"));
    m_companyPhone = text("CompanyPhone", {});
    m_companyWebSite = text("CompanyWebSite", {});
    m_companyCopyRight = text("CompanyCopyRight", {});

    const QString qqs = text("ServiceQQs", {});
    m_serviceQQs.clear();
    if (!qqs.isEmpty()) {
        // Any line ending separates entries. Only a trailing empty entry is dropped: "a\r\nb\n"
        // gives ["a","b"], while an empty line in the middle is kept.
        m_serviceQQs = qqs.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        if (m_serviceQQs.last().isEmpty())
            m_serviceQQs.removeLast();
    }

    m_smsOneWordCount = number("SmsOneWordCount", 70);
    m_smsMultiWordCount = number("SmsMultiWordCount", 67);
    m_smsSendNumberCountNormal = number("SmsSendNumberCountNormal", 50000);
    m_smsSendNumberCountVar = number("SmsSendNumberCountVar", 1000);
}

// ---------------------------------------------------------------------------
// System parameters

std::optional<QString> TDataModule1::FindSystemParam(const QString& paramname) {
    // A name with no row, or a read that fails, yields std::nullopt rather than the empty text.
    db::Statement q(UniConnection1,
                    QStringLiteral("select ParamValue from SystemParams where ParamName=?"));
    q.bind(1, paramname);
    if (q.step())
        return q.text(0);
    return std::nullopt;
}

QString TDataModule1::GetSystemParam(const QString& paramname, const QString& defval) {
    // A stored empty value is returned as it is; defval applies only when there is no row.
    return FindSystemParam(paramname).value_or(defval);
}

QString TDataModule1::GetSystemParamStr(const QString& paramname, const QString& defval) {
    return GetSystemParam(paramname, defval);
}

int TDataModule1::GetSystemParamInt(const QString& paramname, int defval) {
    // The empty default makes an absent name reach paramInt as the empty text, so defval applies.
    return paramInt(GetSystemParam(paramname, QString()), defval);
}

void TDataModule1::SetSystemParam(const QString& paramname, const QString& paramval) {
    // Chooses update or insert by whether a row exists. The insert lists ParamValue before
    // ParamName, so the same bind order fits both statements.
    const bool exists = FindSystemParam(paramname).has_value();
    db::Statement w(
        UniConnection1,
        exists ? QStringLiteral("update SystemParams set ParamValue=? where ParamName=?")
               : QStringLiteral("insert into SystemParams (ParamValue,ParamName) values(?,?)"));
    w.bind(1, paramval).bind(2, paramname).exec();
}

bool TDataModule1::SaveSystemParams(const std::vector<std::pair<QString, QString>>& params,
                                    QString* error) {
    // Every update and insert below runs inside this one transaction.
    db::Transaction tx(UniConnection1);
    bool ok = tx.ok();
    if (ok) {
        // Update first; a name without a row gets one.
        db::Statement upd(UniConnection1,
                          QStringLiteral("update SystemParams set ParamValue=? where ParamName=?"));
        db::Statement ins(
            UniConnection1,
            QStringLiteral("insert into SystemParams (ParamValue,ParamName) values(?,?)"));
        for (const auto& [name, value] : params) {
            // Both statements are reused for each pair, so they are reset before binding again.
            upd.reset();
            upd.bind(1, value).bind(2, name);
            ok = upd.exec();
            // No changed row means the name has none yet, so it is inserted. A name given twice
            // ends with its last value, because the second update finds the row the first pass
            // made.
            if (ok && UniConnection1.changes() == 0) {
                ins.reset();
                ins.bind(1, value).bind(2, name);
                ok = ins.exec();
            }
            if (!ok)
                break;
        }
    }
    // The commit is attempted only when every write succeeded; the reason is then read from the
    // working connection.
    ok = ok && tx.commit();
    if (!ok && error)
        *error = UniConnection1.lastError();
    return ok;
}

QString TDataModule1::GetServerIp() {
    return GetSystemParamStr(QStringLiteral("ServerIp"), {});
}

void TDataModule1::SetServerIp(const QString& value) {
    SetSystemParam(QStringLiteral("ServerIp"), value);
}

QString TDataModule1::GetUrlPath() {
    return GetSystemParamStr(QStringLiteral("HttpProtocol"), {}) +
           GetSystemParamStr(QStringLiteral("ServerIp"), {}) + QLatin1Char('/');
}

// ---------------------------------------------------------------------------
// Message and number rules

bool TDataModule1::IsMobileNo(QStringView no) {
    // " 13800000000\t" passes once trimmed. "1380000000" (10 digits) fails, and so do full-width
    // digits, since only the code points '0' to '9' are accepted.
    const QStringView number = TrimBlanks(no);
    if (number.size() != 11 || number[0] != QLatin1Char('1'))
        return false;
    for (QChar c : number) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    }
    return true;
}

int TDataModule1::CalSmsCostCount(const QString& note, int& len) const {
    // The length is the one SendTextLength gives; the split into parts uses the cached limits for
    // one part and for each part of a longer message (70 and 67 unless stored otherwise).
    const qsizetype length = SendTextLength(note);
    len = static_cast<int>(length);
    return SmsPartsForLength(length, m_smsOneWordCount, m_smsMultiWordCount);
}

// ---------------------------------------------------------------------------

int TDataModule1::GetLastInsertId(db::Database& database, const QString& tbl) {
    // Only a table the schema knows is queried, with its name taken from the schema. The id itself
    // is the connection's last insert, whichever table that was on.
    const schema::TableDef* def = schema::FindTable(tbl);
    if (!def)
        return 1;
    // The connection's last new row, provided the table has any row at all.
    db::Statement q(database,
                    QStringLiteral("select 1 from [") + def->name + QStringLiteral("] limit 1"));
    if (q.step())
        return static_cast<int>(database.lastInsertId());
    return 1;
}

QString TDataModule1::GetFileVersionText(const QString& path) {
    const QFileInfo file(path);
    if (!file.exists() || !QCoreApplication::instance())
        return QString();
    const QFileInfo self(QCoreApplication::applicationFilePath());
    // Canonical paths are compared, so a link to the running executable also counts as the
    // program's own.
    if (file.canonicalFilePath() == self.canonicalFilePath())
        return appenv::CompiledVersion();
    return QString();
}

// ---------------------------------------------------------------------------
// Rebuild

void TDataModule1::Step(const char* name) const {
    if (m_options.OnStep)
        m_options.OnStep(name);
}

QString TDataModule1::RebuildPartPath(const QString& dbfile) {
    // "corvane.db" gives "corvane.db.rebuild".
    return dbfile + QStringLiteral(".rebuild");
}

QString TDataModule1::moveAside(const QString& dbfile) const {
    // An earlier moved-aside copy may be the only copy of someone's data:
    // never replace it. A name that already is this file was given by a
    // rebuild cut off after this step.
    QString old = dbfile + QStringLiteral(".old");
    // Tries ".old", then ".old.1", ".old.2" and so on. A dangling symlink does not "exist" to
    // QFileInfo, so it is checked apart and skipped too, rather than written through.
    for (int n = 1; QFileInfo::exists(old) || QFileInfo(old).isSymLink(); ++n) {
        if (fileops::SameFile(old, dbfile))
            return old;
        old = dbfile + QStringLiteral(".old.%1").arg(n);
    }
    // A second name keeps dbfile in place until the new file replaces it.
    if (::link(QFile::encodeName(dbfile).constData(), QFile::encodeName(old).constData()) != 0) {
        // No hard links on this file system: a copy that takes the name only
        // when complete.
        const QString part = old + QStringLiteral(".part");
        QFile::remove(part);
        if (!QFile::copy(dbfile, part) || !fileops::RenameOver(part, old)) {
            QFile::remove(part);
            return QString();
        }
    }
    // Side files go with the file they belong to.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QString side = dbfile + QLatin1String(suffix);
        // These are renamed rather than linked, so they leave dbfile's name. Any failure returns
        // the empty text, which makes the rebuild give up.
        if (QFileInfo::exists(side) && !fileops::RenameOver(side, old + QLatin1String(suffix)))
            return QString();
    }
    return old;
}

bool TDataModule1::openOldFile(const QString& dbfile) {
    // An older file is plain; one made under an earlier reading of the key
    // setting is carried over to the key in effect.
    if (UniConnection2.open(dbfile, QByteArray()))
        return true;
    const QByteArray& former = m_options.FormerKey;
    return !former.isEmpty() && former != m_options.Key && UniConnection2.open(dbfile, former);
}

void TDataModule1::RebuildDatabase(const QString& dbfile) {
    IRebuildProgress* progress = m_options.Progress;
    if (progress)
        progress->Show();
    const QString part = RebuildPartPath(dbfile);
    // Gives up and leaves dbfile as it was; m_movedAside is left as it was too.
    auto abandon = [&] {
        UniConnection1.close();
        UniConnection2.close();
        fileops::RemoveWithSideFiles(part);
        if (progress)
            progress->Close();
    };

    // The working connection is reused to build the new file, so it is closed first.
    UniConnection1.close();
    // Whatever an earlier rebuild left there was cut off before it was put in
    // place: start again from the old file.
    fileops::RemoveWithSideFiles(part);

    QElapsedTimer paint;
    paint.start();
    // About 10 ms of event processing lets the progress window paint before the blocking work
    // starts.
    while (paint.elapsed() < 10)
        pumpEvents(10);

    // The new file is made under the key in effect, with the current tables.
    if (!UniConnection1.open(part, m_options.Key) ||
        !schema::CreateTables(UniConnection1, m_options.OnStep)) {
        abandon();
        return;
    }
    // A file whose rows cannot all be carried over is still replaced: its
    // rows stay in the moved-aside copy.
    if (openOldFile(dbfile))
        copyOldRows(progress);
    // Both files are closed before any name on disk changes.
    UniConnection1.close();
    UniConnection2.close();
    Step("rebuild-copied");

    // The old file is kept under its new name before the rename below, so a cut at any point
    // leaves either the old file or the finished one at dbfile.
    const QString old = moveAside(dbfile);
    if (old.isEmpty()) {
        abandon();
        return;
    }
    Step("rebuild-moved-aside");
    if (!fileops::RenameOver(part, dbfile)) {
        abandon();
        return;
    }
    // Syncing the folder makes the rename last across a crash.
    fileops::SyncFolder(dbfile);
    m_movedAside = old;
    if (progress)
        progress->Close();
}

bool TDataModule1::copyOldRows(IRebuildProgress* progress) {
    QStringList tables;
    {
        // Lists the old file's own tables; the escape makes the underscore literal, so only names
        // beginning with "sqlite_" are left out.
        db::Statement names(UniConnection2,
                            QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                           "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
        while (names.step())
            tables << names.text(0);
        // A failed listing returns before anything is written.
        if (!names.ok())
            return false;
    }

    // All tables are copied in one transaction, so a failure leaves no partial rows in the new
    // file.
    db::Transaction tx(UniConnection1);
    bool ok = tx.ok();
    QElapsedTimer sincePrompt;
    sincePrompt.start();
    const int n = tables.size();
    for (int i = 0; ok && i < n; ++i) {
        pumpEvents();
        // Table and column names come from the old file: only known ones may
        // reach SQL text. An unknown one fails the copy as a whole.
        const schema::TableDef* def = schema::FindTable(tables[i]);
        if (!def || def->temporary) {
            ok = false;
            break;
        }
        const QString table = QLatin1Char('[') + def->name + QLatin1Char(']');
        // The new table is emptied first, so it ends up with the old file's rows alone.
        if (!UniConnection1.exec(QStringLiteral("delete from ") + table)) {
            ok = false;
            break;
        }
        qint64 rowCount = 0;
        {
            // The count serves only the progress text, as the final figure of "j of rowCount".
            db::Statement count(UniConnection2, QStringLiteral("select count(*) from ") +
                                                    db::quoteIdentifier(tables[i]));
            if (count.step())
                rowCount = count.int64(0);
            ok = count.ok();
        }
        db::Statement sel(UniConnection2,
                          QStringLiteral("select * from ") + db::quoteIdentifier(tables[i]));
        ok = ok && sel.ok();
        if (!ok)
            break;

        const int cols = sel.columnCount();
        QStringList names;
        QStringList marks;
        std::vector<bool> isDate(cols);
        for (int c = 0; c < cols; ++c) {
            // Each old column name must map to a column the schema knows; the mapped name is used
            // in the insert, and an unknown one fails the copy.
            const QString known = schema::KnownColumn(def->name, sel.columnName(c));
            if (known.isEmpty()) {
                ok = false;
                break;
            }
            names << known;
            marks << QStringLiteral("?");
            isDate[c] = isDateTimeType(sel.columnDeclType(c));
        }
        if (!ok)
            break;
        // The insert lists its columns in the old file's order, so position c of the select binds
        // to position c + 1 here.
        db::Statement ins(UniConnection1, QStringLiteral("insert into ") + def->name +
                                              QStringLiteral(" (") + names.join(QLatin1Char(',')) +
                                              QStringLiteral(") values(") +
                                              marks.join(QLatin1Char(',')) + QLatin1Char(')'));
        if (!ins.ok()) {
            ok = false;
            break;
        }
        qint64 j = 0;
        while (sel.step()) {
            ++j;
            ins.reset();
            for (int c = 0; c < cols; ++c) {
                // Values are bound as text, with stored dates rewritten into the one format.
                if (sel.isNull(c))
                    ins.bind(c + 1, QString());
                else if (isDate[c])
                    ins.bind(c + 1, normaliseDateTime(sel.text(c)));
                else
                    ins.bind(c + 1, sel.text(c));
            }
            if (!ins.exec()) {
                ok = false;
                break;
            }
            // The progress text is refreshed at most every 30 ms and on each table's last row:
            // "2/5(120/300)" means table 2 of 5, row 120 of 300.
            if (sincePrompt.elapsed() >= 30 || j == rowCount) {
                if (progress)
                    progress->SetPrompt(
                        QStringLiteral("%1/%2(%3/%4)").arg(i + 1).arg(n).arg(j).arg(rowCount));
                pumpEvents();
                sincePrompt.restart();
            }
        }
        // A read error partway through the table fails the copy, even after rows were inserted.
        ok = ok && sel.ok();
        if (ok)
            Step("rebuild-table-copied");
    }
    if (ok)
        ok = tx.commit();
    // On any failure the transaction is rolled back; an old file with no tables commits an empty
    // transaction and returns true.
    if (!ok)
        tx.rollback();
    return ok;
}
