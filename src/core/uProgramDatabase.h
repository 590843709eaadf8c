#pragma once
// The database as every start of the program opens it, the window program's
// and smsctl's alike: the key setting taken (and cleared from the
// environment), the application folder, a rebuild shown through progress.

#include <QString>

#include <functional>
#include <memory>

class IRebuildProgress;
class TDataModule1;

// Asked when the server cannot be reached, with the operator's message and
// a probe of the server (safe on any thread; the reason when it still does
// not answer): true to open again (the key setting is not read a second
// time), false to give up.
using TServerProbe = std::function<bool(QString* reason)>;
using TRetryUnreachable = std::function<bool(const QString& message, const TServerProbe& probe)>;

// nullptr with the operator's message in error. settingsFile: empty for
// smsclient.ini beside the executable. unreachable (may be null) tells
// whether it failed because the server could not be reached.
std::unique_ptr<TDataModule1> OpenProgramDatabase(const QString& settingsFile,
                                                  IRebuildProgress* progress, QString* error,
                                                  const TRetryUnreachable& retry = {},
                                                  bool* unreachable = nullptr);
