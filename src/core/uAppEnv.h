#pragma once
// Where the program keeps its files and which key opens its database.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace appenv {

// The application folder, with a trailing separator: $SMSCLIENT_HOME when set,
// else the executable's folder when writable, else the user's data folder.
QString AppDir();

// The variables that give the database key: the key itself, or the path of a
// file holding it (what an autostart entry uses, so the key never stands in
// the entry).
inline constexpr char kKeyVariable[] = "SMSCLIENT_DB_KEY";
inline constexpr char kKeyFileVariable[] = "SMSCLIENT_DB_KEY_FILE";

// The database key setting. Never print Key or FormerKey.
struct TDatabaseKey {
    enum class Source { Environment, KeyFile, SettingsFile, BuiltIn };
    QByteArray Key;
    Source From = Source::BuiltIn;
    // The key an earlier reading of the same settings file gave (it lost
    // values holding "," and cut them at ";"), when it differs from Key: a
    // database made under it is carried over to Key by the rebuild.
    QByteArray FormerKey;
    // Not empty when the setting is present but unusable: the start stops
    // with this text. Holds no part of the key.
    QString Error;
};

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
QString ConfigHome();

// smsclient.ini beside the executable.
QString SettingsFilePath();

// $SMSCLIENT_DB_KEY, else the file named by $SMSCLIENT_DB_KEY_FILE, else Key
// in [Database] of settingsFile, else the built-in default. Changes nothing.
TDatabaseKey ReadDatabaseKey(const QString& settingsFile = SettingsFilePath());

// At start: reads the setting, keeps it for the run and removes both
// variables from the environment, so that programs started from here (the
// browser, a restarted copy) never inherit the key.
TDatabaseKey TakeDatabaseKey(const QString& settingsFile = SettingsFilePath());

// The setting taken at start; read now when none was taken.
TDatabaseKey CurrentDatabaseKey();

// Where the book lives.
struct TDatabaseChoice {
    QString Url;         // empty: the local encrypted file
    QByteArray Password; // empty: libpq's own password file, if any
    QString Error;       // not empty: the setting is present but unusable
};

// $SMSCLIENT_DB_URL, else Url in [Database] of settingsFile: a PostgreSQL
// connection URI without a password. The password, if the server wants one,
// is read from the owner-only file named by $SMSCLIENT_DB_PASSWORD_FILE or
// PasswordFile in [Database]; without one libpq reads its own (PGPASSFILE,
// ~/.pgpass).
TDatabaseChoice ReadDatabaseChoice(const QString& settingsFile = SettingsFilePath());
// The server password alone, from the same password file setting, whatever
// the Url setting: for a server named elsewhere (smsctl db-copy). Url stays
// empty.
TDatabaseChoice ReadDatabasePassword(const QString& settingsFile = SettingsFilePath());

// A server as the login dialog asks for it. The password is never part of it.
struct TServerAddress {
    QString Host; // a name, an address, or a socket folder starting with "/"
    int Port = 5432;
    QString Database;
    QString User;
};
// A connection URI for address: host, database and user percent-encoded, so
// that none of them can add options of its own. Empty when the port is out
// of range or a part is empty.
QString ServerUrl(const TServerAddress& address);
// The parts of a connection URI, for showing them; false when url is not a
// postgresql:// URI.
bool ParseServerUrl(const QString& url, TServerAddress* address);

// Where the login dialog keeps the server password: an owner-only file in an
// owner-only folder beside settingsFile.
QString DatabasePasswordFilePath(const QString& settingsFile = SettingsFilePath());
// Writes the book's place into [Database] of settingsFile, keeping every
// other line: url and passwordFile as Url and PasswordFile (empty: the line
// is removed; an empty url means the local file). Refuses a file that is
// not UTF-8 rather than rewrite what it cannot read.
bool WriteDatabaseChoice(const QString& settingsFile, const QString& url,
                         const QString& passwordFile, QString* error);
// Writes password to path as WriteKeyFile does.
bool WritePasswordFile(const QString& path, const QByteArray& password, QString* error);

// Whether a program started from here must be handed the key explicitly: the
// settings file and the default it reads itself, a key from the environment
// it would not see.
bool KeyCameFromEnvironment(const TDatabaseKey& key);

// The folder overrides in effect ($SMSCLIENT_HOME, $SMSCLIENT_LOCK_DIR) as
// absolute paths, so that a copy started elsewhere uses the same database and
// the same single-instance lock.
QList<QPair<QString, QString>> FolderOverrides();

// The owner-only file the autostart entry names in $SMSCLIENT_DB_KEY_FILE.
QString AutostartKeyFilePath();
// Writes key to path readable by the owner alone (folder 0700, file 0600),
// replacing the file in one step.
bool WriteKeyFile(const QString& path, const QByteArray& key, QString* error);

// The single-instance lock folder: $SMSCLIENT_LOCK_DIR, else the application
// folder, whatever the session's runtime folder.
QString LockDir();

// This seat's name on a shared book: a random ID kept in seat.id in the
// application folder, made at first use. Each application folder is one
// seat (it has its own lock); empty only when the folder cannot be written.
QString SeatId();

// Application title shown by the main window and the tray.
QString AppTitle();
void SetAppTitle(const QString& title);

// Version compiled into the program, "%d.%d.%d.%d".
QString CompiledVersion();

} // namespace appenv
