#pragma once
// Where the program keeps its files and which key opens its database.

#include <QByteArray>
#include <QString>

namespace appenv {

// The application folder, with a trailing separator: $SMSCLIENT_HOME when set,
// else the executable's folder when writable, else the user's data folder.
QString AppDir();

// The database key: $SMSCLIENT_DB_KEY, else Database/Key in smsclient.ini
// beside the executable, else the built-in default. Never print it.
QByteArray DatabaseKey();

// The single-instance lock folder: $SMSCLIENT_LOCK_DIR, else the runtime folder.
QString LockDir();

// Application title shown by the main window and the tray.
QString AppTitle();
void SetAppTitle(const QString& title);

// Version compiled into the program, "%d.%d.%d.%d".
QString CompiledVersion();

} // namespace appenv
