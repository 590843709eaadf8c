#pragma once
// The start-up sequence of the program.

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
};

class TSingleInstance;
class QString;

// After a restore: frees the single-instance lock, then starts the program
// again through launch. False when the launch failed.
bool RestartAfterRestore(TSingleInstance& guard, const std::function<bool(const QString&)>& launch);

// Returns the process exit code.
int RunProgram(IPrompter& prompter, const TStartupOptions& options = {});
