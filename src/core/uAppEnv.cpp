/*
 * Locates the program's folders and settings file, and works out the database key, server URL and
 * password file from environment variables, owner-only files and the [Database] section of the
 * settings file. Environment values come before file settings. TakeDatabaseKey reads the key once,
 * caches it in a process-wide slot and removes the two key variables from the environment; after
 * that, CurrentDatabaseKey answers from the cache, and before it, reads afresh on each call.
 * Secret files go through writeOwnerOnly, and WriteDatabaseChoice rewrites only the Url and
 * PasswordFile lines of the settings file. ServerUrl and ParseServerUrl convert between a
 * TServerAddress and a PostgreSQL connection URI.
 */
#include "uAppEnv.h"

#include "uIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace appenv {

namespace {
QString withSeparator(const QString& dir) {
    // cleanPath resolves "." and ".." and drops a trailing separator, so "/opt/app/../data/"
    // becomes "/opt/data/"; the root "/" stays as it is.
    QString d = QDir::cleanPath(dir);
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}

QString executableDir() {
    // Without a QCoreApplication the current directory takes the executable folder's place.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

// The key used when no source names one. formerSettingsKey falls back to the same bytes, so both
// readings agree on the default.
const QByteArray kBuiltInKey = QByteArrayLiteral("Kw7#pXe2");

bool isUtf8(const QByteArray& bytes) {
    // Only the decoder's error flag after decoding the whole array decides the answer.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

TDatabaseKey failed(TDatabaseKey::Source from, const QString& error) {
    // Only From and Error are set.
    TDatabaseKey key;
    key.From = from;
    key.Error = error;
    return key;
}

// What the earlier QSettings reading made of the settings file: a value with
// "," became a list and so the default key, ";" cut the value short.
QByteArray formerSettingsKey(const QString& settingsFile) {
    // ReadDatabaseKey compares this with the file's literal value to decide whether to set
    // FormerKey.
    QSettings settings(settingsFile, QSettings::IniFormat);
    const QString key = settings.value(QStringLiteral("Database/Key")).toString();
    return key.isEmpty() ? kBuiltInKey : key.toUtf8();
}

TDatabaseKey readKeyFile(const QString& path) {
    const auto source = TDatabaseKey::Source::KeyFile;
    const QString where = QStringLiteral("数据库密钥文件“%1”（环境变量 %2 指定）")
                              .arg(QDir::toNativeSeparators(path), QLatin1String(kKeyFileVariable));
    // Every message names the file and the variable that pointed at it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(source, QStringLiteral("无法读取%1：%2。\n请检查该文件，然后重新启动程序。")
                                  .arg(where, file.errorString()));
    QByteArray bytes = file.readAll();
    // A line break that an editor adds is not part of the key.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    // One "\n" and then one "\r" are removed. So "key\r\n" gives "key", but "key\n\n" keeps one
    // break, unlike the password file, which loses every trailing break.
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    // An empty key file is an error, not a reason to fall back to the built-in key.
    if (bytes.isEmpty())
        return failed(source, QStringLiteral("%1是空的，无法打开数据库。\n"
                                             "请在其中写入数据库密钥，然后重新启动程序。")
                                  .arg(where));
    if (!isUtf8(bytes))
        return failed(source, QStringLiteral("%1中的数据库密钥不是 UTF-8 文本，无法使用。\n"
                                             "请以 UTF-8 保存该文件，然后重新启动程序。")
                                  .arg(where));
    TDatabaseKey key;
    key.Key = bytes;
    key.From = source;
    return key;
}

// Filled by TakeDatabaseKey; an empty optional means the key has not been taken yet.
std::optional<TDatabaseKey>& taken() {
    static std::optional<TDatabaseKey> key;
    return key;
}

QString g_title;
} // namespace

QString AppDir() {
    // Folder order: SMSCLIENT_HOME, created if needed; then the executable's folder when
    // access(W_OK) says this process may write there; then the user's generic data folder, or
    // ~/.local/share when Qt gives none, plus smsclient. Every result ends with "/", so callers
    // such as SeatId append file names directly.
    const QString overrideDir = qEnvironmentVariable("SMSCLIENT_HOME");
    if (!overrideDir.isEmpty()) {
        QDir().mkpath(overrideDir);
        return withSeparator(overrideDir);
    }
    const QString exeDir = executableDir();
    if (::access(QFile::encodeName(exeDir).constData(), W_OK) == 0)
        return withSeparator(exeDir);
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    data += QStringLiteral("/smsclient");
    QDir().mkpath(data);
    return withSeparator(data);
}

QString ConfigHome() {
    // An empty or unset XDG_CONFIG_HOME means ~/.config, as the XDG rules define. No trailing
    // separator is added.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config;
}

QString SettingsFilePath() {
    // Always beside the executable, even when AppDir has moved to SMSCLIENT_HOME or the data
    // folder.
    return executableDir() + QStringLiteral("/smsclient.ini");
}

TDatabaseKey ReadDatabaseKey(const QString& settingsFile) {
    // Precedence: the key variable, then a key file named by the key-file variable, then Key in
    // [Database] of the settings file, then the built-in key. A source that is present but
    // unusable returns an error instead of falling through to the next.
    const QByteArray env = qgetenv(kKeyVariable);
    if (!env.isEmpty()) {
        // Handed on to a restarted copy as text, so it must survive as text.
        if (!isUtf8(env))
            return failed(TDatabaseKey::Source::Environment,
                          QStringLiteral("环境变量 %1 中的数据库密钥不是 UTF-8 文本，无法使用。")
                              .arg(QLatin1String(kKeyVariable)));
        TDatabaseKey key;
        key.Key = env;
        key.From = TDatabaseKey::Source::Environment;
        return key;
    }
    const QString keyFile = qEnvironmentVariable(kKeyFileVariable);
    if (!keyFile.isEmpty())
        return readKeyFile(keyFile);

    const std::optional<ini::TIniValue> entry =
        ini::ReadValue(settingsFile, QStringLiteral("Database"), QStringLiteral("Key"));
    if (entry) {
        const auto source = TDatabaseKey::Source::SettingsFile;
        const QString where = QStringLiteral("配置文件“%1”中 [Database] 节的 Key")
                                  .arg(QDir::toNativeSeparators(settingsFile));
        // Falling back to the default key would open, or rebuild, the wrong file.
        if (entry->Lossy)
            return failed(source,
                          QStringLiteral("%1无法读取：该文件既不是 UTF-8 也不是 GB18030 "
                                         "编码。\n请以 UTF-8 保存该文件，然后重新启动程序。")
                              .arg(where));
        // Emptiness is judged after trimming, but the key takes Text as ReadValue returned it,
        // without trimming.
        if (entry->Text.trimmed().isEmpty())
            return failed(source,
                          QStringLiteral("%1是空的，无法确定数据库密钥。\n请填写数据库密钥，"
                                         "或删除这一行以使用默认密钥，然后重新启动程序。")
                              .arg(where));
        TDatabaseKey key;
        key.Key = entry->Text.toUtf8();
        key.From = source;
        // FormerKey stays unset when both readings give the same bytes.
        const QByteArray former = formerSettingsKey(settingsFile);
        if (former != key.Key)
            key.FormerKey = former;
        return key;
    }
    // Neither variable nor setting: the built-in key, with From left at its default.
    TDatabaseKey key;
    key.Key = kBuiltInKey;
    return key;
}

TDatabaseKey TakeDatabaseKey(const QString& settingsFile) {
    // The key is read and cached before the variables are removed. Afterwards, child processes no
    // longer inherit them and ReadDatabaseKey can no longer see them, which is why
    // CurrentDatabaseKey prefers the cache.
    taken() = ReadDatabaseKey(settingsFile);
    qunsetenv(kKeyVariable);
    qunsetenv(kKeyFileVariable);
    return *taken();
}

TDatabaseKey CurrentDatabaseKey() {
    // Before TakeDatabaseKey this reads again on every call, with ReadDatabaseKey's default
    // argument.
    return taken() ? *taken() : ReadDatabaseKey();
}

namespace {

QString databaseSetting(const QString& settingsFile, const char* variable, const QString& name) {
    // A trimmed environment value wins over the [Database] entry of the same setting; a variable
    // holding only blanks counts as unset. Missing both gives the empty text.
    const QString env = qEnvironmentVariable(variable).trimmed();
    if (!env.isEmpty())
        return env;
    const std::optional<ini::TIniValue> entry =
        ini::ReadValue(settingsFile, QStringLiteral("Database"), name);
    return entry ? entry->Text.trimmed() : QString();
}

} // namespace

TDatabaseChoice ReadDatabasePassword(const QString& settingsFile) {
    // No password file configured gives a choice with neither password nor error. Otherwise
    // exactly one of Password and Error is filled.
    TDatabaseChoice choice;
    const QString passwordFile =
        databaseSetting(settingsFile, "SMSCLIENT_DB_PASSWORD_FILE", QStringLiteral("PasswordFile"));
    if (passwordFile.isEmpty())
        return choice;
    const QString where =
        QStringLiteral("数据库密码文件“%1”").arg(QDir::toNativeSeparators(passwordFile));
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        choice.Error = QStringLiteral("无法读取%1：%2。").arg(where, file.errorString());
        return choice;
    }
    // Anyone else who can read it has the book.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                              QFileDevice::ReadOther | QFileDevice::WriteOther)) {
        choice.Error =
            QStringLiteral("%1只能由其所有者读写（chmod 600），否则不予使用。").arg(where);
        return choice;
    }
    QByteArray bytes = file.readAll();
    // Every trailing line break goes, so "secret\r\n\n" gives "secret".
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    if (bytes.isEmpty()) {
        choice.Error = QStringLiteral("%1是空的。").arg(where);
        return choice;
    }
    choice.Password = bytes;
    return choice;
}

TDatabaseChoice ReadDatabaseChoice(const QString& settingsFile) {
    // Without a URL the choice stays empty and the password file is not opened, so its errors
    // cannot show.
    const QString url = databaseSetting(settingsFile, "SMSCLIENT_DB_URL", QStringLiteral("Url"));
    if (url.isEmpty())
        return {};
    TDatabaseChoice choice = ReadDatabasePassword(settingsFile);
    choice.Url = url;
    return choice;
}

bool KeyCameFromEnvironment(const TDatabaseKey& key) {
    // A key file counts as the environment too, since a variable named it. SetRunOnWindowStart
    // uses this to decide whether the autostart entry needs its own key file.
    return key.From == TDatabaseKey::Source::Environment ||
           key.From == TDatabaseKey::Source::KeyFile;
}

QList<QPair<QString, QString>> FolderOverrides() {
    // Only variables that are set and non-empty are listed. Each value is made absolute against
    // the current directory, so the entry names the same folders whatever directory it starts in.
    QList<QPair<QString, QString>> overrides;
    for (const char* name : {"SMSCLIENT_HOME", "SMSCLIENT_LOCK_DIR"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            overrides.append({QString::fromLatin1(name), QDir(value).absolutePath()});
    }
    return overrides;
}

QString AutostartKeyFilePath() {
    return ConfigHome() + QStringLiteral("/smsclient/database.key");
}

namespace {

bool writeOwnerOnly(const QString& path, const QByteArray& key, const QString& what,
                    QString* error) {
    auto fail = [&](int err) {
        if (error)
            *error = QStringLiteral("无法写入%1“%2”：%3")
                         .arg(what, QDir::toNativeSeparators(path), qt_error_string(err));
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(errno);
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return fail(errno);

    // A leftover .part from an interrupted earlier write is unlinked so O_EXCL can create a fresh
    // one. O_NOFOLLOW refuses to open through a symbolic link at that name.
    const QByteArray part = QFile::encodeName(path + QStringLiteral(".part"));
    ::unlink(part.constData());
    // Created owner-only from the first byte; the mode is set again in case
    // the file system ignored it.
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return fail(errno);
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    // write may store fewer bytes than asked, so the loop continues from done. An EINTR
    // interruption retries; any other failure or a zero-byte write ends the loop with ok false.
    for (qsizetype done = 0; ok && done < key.size();) {
        const ssize_t n = ::write(fd, key.constData() + done, size_t(key.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is captured before close and rename can overwrite it.
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // rename replaces path in one step, so readers never see a partly written key.
    if (ok && ::rename(part.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(part.constData());
        return fail(err);
    }
    return true;
}

} // namespace

bool WriteKeyFile(const QString& path, const QByteArray& key, QString* error) {
    return writeOwnerOnly(path, key, QStringLiteral("数据库密钥文件"), error);
}

bool WritePasswordFile(const QString& path, const QByteArray& password, QString* error) {
    return writeOwnerOnly(path, password, QStringLiteral("数据库密码文件"), error);
}

namespace {

// For example "me@home" becomes "me%40home"; non-ASCII text is percent-encoded from its UTF-8
// bytes.
QString uriPart(const QString& text) {
    // Everything but the unreserved characters: "@", ":", "/", "?", "&" and
    // "=" in a name stay part of that name.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString fromUriPart(const QString& text) {
    // Reverses uriPart; a "+" stays "+" and is not read as a space.
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// The value as ReadValue gives it back: blanks at its ends and a pair of
// quotes around it would otherwise be taken off.
QString iniValue(const QString& value) {
    // A value with a leading blank, such as  x, is stored as " x" in quotes, and "a" with its own
    // quotes is stored as ""a"". ReadValue then strips one pair and gets the value back.
    if (value != value.trimmed() || (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
                                     value.endsWith(QLatin1Char('"'))))
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

} // namespace

QString ServerUrl(const TServerAddress& a) {
    const QString host = a.Host.trimmed();
    if (host.isEmpty() || a.Database.isEmpty() || a.User.isEmpty() || a.Port < 1 || a.Port > 65535)
        return QString();
    QString url = QStringLiteral("postgresql://") + uriPart(a.User) + QLatin1Char('@');
    // A socket folder is a path: it goes where a path cannot be misread.
    const bool socket = host.startsWith(QLatin1Char('/'));
    if (!socket)
        url += uriPart(host) + QLatin1Char(':') + QString::number(a.Port);
    url += QLatin1Char('/') + uriPart(a.Database);
    if (socket)
        url += QStringLiteral("?host=") + uriPart(host) + QStringLiteral("&port=") +
               QString::number(a.Port);
    return url;
}

bool ParseServerUrl(const QString& url, TServerAddress* address) {
    static const QRegularExpression shape(
        QStringLiteral("^postgres(?:ql)?://(?:([^@/?]*)@)?(\\[[^\\]]*\\]|[^:/?]*)(?::(\\d*))?(?:/"
                       "([^?]*))?(?:\\?(.*))?$"));
    const QRegularExpressionMatch m = shape.match(url.trimmed());
    if (!m.hasMatch())
        return false;
    TServerAddress a;
    QString user = m.captured(1);
    // "user:password@" is refused when connecting; only the name is shown.
    user = user.left(user.indexOf(QLatin1Char(':')) < 0 ? user.size()
                                                        : user.indexOf(QLatin1Char(':')));
    a.User = fromUriPart(user);
    a.Host = fromUriPart(m.captured(2));
    // An IPv6 literal is written in brackets in the authority; they are removed so the stored host
    // is the bare address.
    if (a.Host.startsWith(QLatin1Char('[')) && a.Host.endsWith(QLatin1Char(']')))
        a.Host = a.Host.mid(1, a.Host.size() - 2);
    if (!m.captured(3).isEmpty())
        a.Port = m.captured(3).toInt();
    a.Database = fromUriPart(m.captured(4));
    for (const QString& pair : m.captured(5).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = fromUriPart(pair.left(eq));
        const QString value = eq < 0 ? QString() : fromUriPart(pair.mid(eq + 1));
        if (key == QLatin1String("host"))
            a.Host = value;
        else if (key == QLatin1String("port"))
            a.Port = value.toInt();
        else if (key == QLatin1String("dbname"))
            a.Database = value;
        else if (key == QLatin1String("user"))
            a.User = value;
    }
    *address = a;
    return true;
}

QString DatabasePasswordFilePath(const QString& settingsFile) {
    // A private subfolder beside the settings file, wherever that file is.
    return QFileInfo(settingsFile).absolutePath() +
           QStringLiteral("/smsclient-private/database.password");
}

bool WriteDatabaseChoice(const QString& settingsFile, const QString& url,
                         const QString& passwordFile, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("无法保存配置文件“%1”：%2")
                         .arg(QDir::toNativeSeparators(settingsFile), why);
        return false;
    };
    // A line break would end the value early and start another line in the file, so such values
    // are refused before anything is read.
    for (const QString& v : {url, passwordFile})
        if (v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r')))
            return fail(QStringLiteral("设置中不能有换行"));

    QByteArray bytes;
    QFile in(settingsFile);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            return fail(in.errorString());
        bytes = in.readAll();
        in.close();
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return fail(QStringLiteral("该文件不是 UTF-8 编码，请以 UTF-8 保存后再试"));
    const bool bom = text.startsWith(QChar(0xFEFF));
    if (bom)
        text.remove(0, 1);
    const QString eol =
        text.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    // A final line break leaves an empty last part after split. Dropping it keeps each save from
    // adding a blank line, and the break is added back after joining.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    const std::pair<QString, QString> wanted[] = {{QStringLiteral("Url"), url},
                                                  {QStringLiteral("PasswordFile"), passwordFile}};
    // Every line of the keys in [Database] goes; the new ones are put after
    // the section's last entry, or in a new section at the end.
    qsizetype insertAt = -1;
    bool inSection = false;
    // Example: "[Database]", "Key=k", "url=old", "", "[Other]" loses url=old, and insertAt ends at
    // 2, just after Key=k. Section names and keys match in any case, and lines starting with ; or
    // # are kept.
    for (qsizetype i = 0; i < lines.size();) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            inSection =
                close > 0 && line.mid(1, close - 1)
                                     .trimmed()
                                     .compare(QLatin1String("Database"), Qt::CaseInsensitive) == 0;
            // insertAt follows the last non-blank line of the last Database section seen, so new
            // entries land at its end, before any trailing blank line.
            if (inSection)
                insertAt = i + 1;
            ++i;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const bool comment = line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'));
        bool ours = false;
        if (inSection && !comment && eq > 0)
            for (const auto& w : wanted)
                ours = ours || line.left(eq).trimmed().compare(w.first, Qt::CaseInsensitive) == 0;
        if (ours) {
            lines.removeAt(i);
            continue;
        }
        if (inSection && !line.isEmpty())
            insertAt = i + 1;
        ++i;
    }
    QStringList entries;
    for (const auto& w : wanted)
        if (!w.second.isEmpty())
            entries << w.first + QLatin1Char('=') + iniValue(w.second);
    if (!entries.isEmpty()) {
        // With no Database section, one is appended, after a blank line unless the file already
        // ends with one.
        if (insertAt < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QString();
            lines << QStringLiteral("[Database]");
            insertAt = lines.size();
        }
        for (qsizetype k = 0; k < entries.size(); ++k)
            lines.insert(insertAt + k, entries[k]);
    }
    QString out = lines.join(eol);
    if (!lines.isEmpty())
        out += eol;
    // QSaveFile replaces settingsFile only on commit, so a failed write leaves the old file as it
    // was.
    QSaveFile save(settingsFile);
    if (!save.open(QIODevice::WriteOnly))
        return fail(save.errorString());
    QByteArray encoded = out.toUtf8();
    if (bom)
        encoded.prepend("\xEF\xBB\xBF");
    if (save.write(encoded) != encoded.size() || !save.commit())
        return fail(save.errorString());
    return true;
}

QString LockDir() {
    // SMSCLIENT_LOCK_DIR is returned as given, without being created.
    const QString overrideDir = qEnvironmentVariable("SMSCLIENT_LOCK_DIR");
    if (!overrideDir.isEmpty())
        return overrideDir;
    // Beside the database it guards: a copy started by cron or a timer has
    // another runtime folder, or none, and must still find the window's lock.
    return AppDir();
}

QString SeatId() {
    // The id is kept in seat.id in AppDir(). A readable file holding 8 to 40 lowercase hex digits
    // or hyphens is reused, so the id stays the same across runs. Otherwise a new UUID, 36
    // lowercase characters without braces, is saved with a newline; the empty text is returned
    // when it cannot be saved.
    const QString path = AppDir() + QStringLiteral("seat.id");
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f-]{8,40}$"));
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(in.read(64)).trimmed();
        if (shape.match(id).hasMatch())
            return id;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(id.toLatin1() + '\n') < 0 || !out.commit())
        return QString();
    return id;
}

QString AppTitle() {
    // Process-wide title, empty until SetAppTitle is first called.
    return g_title;
}

void SetAppTitle(const QString& title) {
    g_title = title;
}

QString CompiledVersion() {
    // QStringLiteral needs SMSCLIENT_VERSION to expand to a string literal.
    return QStringLiteral(SMSCLIENT_VERSION);
}

} // namespace appenv
