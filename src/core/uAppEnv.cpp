#include "uAppEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <unistd.h>

namespace appenv {

namespace {
QString withSeparator(const QString& dir) {
    QString d = QDir::cleanPath(dir);
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}

QString executableDir() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString g_title;
} // namespace

QString AppDir() {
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

QByteArray DatabaseKey() {
    const QByteArray env = qgetenv("SMSCLIENT_DB_KEY");
    if (!env.isEmpty())
        return env;
    const QString ini = executableDir() + QStringLiteral("/smsclient.ini");
    if (QFileInfo::exists(ini)) {
        QSettings settings(ini, QSettings::IniFormat);
        const QString key = settings.value(QStringLiteral("Database/Key")).toString();
        if (!key.isEmpty())
            return key.toUtf8();
    }
    return QByteArrayLiteral("Kw7#pXe2");
}

QString LockDir() {
    const QString overrideDir = qEnvironmentVariable("SMSCLIENT_LOCK_DIR");
    if (!overrideDir.isEmpty())
        return overrideDir;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

QString AppTitle() {
    return g_title;
}

void SetAppTitle(const QString& title) {
    g_title = title;
}

QString CompiledVersion() {
    return QStringLiteral(SMSCLIENT_VERSION);
}

} // namespace appenv
