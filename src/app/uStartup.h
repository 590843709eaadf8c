#pragma once
// The start-up sequence of the program.

#include <QProcessEnvironment>
#include <QString>

#include <functional>

class IPrompter;
class QDialog;
class TFormMain;

struct TStartupOptions {
    bool RunMessageLoop = true; // tests stop before the loop
    // Tests answer modal dialogs here instead of a person.
    std::function<int(QDialog&)> RunModal;
    // Tests look at the main window here, after the start decided whether to
    // show it.
    std::function<void(TFormMain&)> Inspect;
    // The settings file that may hold the database key; empty: smsclient.ini
    // beside the executable.
    QString SettingsFile;
};

class TSingleInstance;

// After a restore: frees the single-instance lock, then starts the program
// again through launch. False when the launch failed.
bool RestartAfterRestore(TSingleInstance& guard, const std::function<bool(const QString&)>& launch);

// The environment of the copy started after a restore: this process's, with
// the folder overrides and, when the key came from the environment (which was
// cleared at start), the key itself.
QProcessEnvironment RestartEnvironment();
// Starts exe detached in RestartEnvironment().
bool LaunchRestartedCopy(const QString& exe);

// Returns the process exit code.
int RunProgram(IPrompter& prompter, const TStartupOptions& options = {});
