#pragma once
// The database as every start of the program opens it, the window program's
// and smsctl's alike: the key setting taken (and cleared from the
// environment), the application folder, a rebuild shown through progress.

#include <QString>

#include <memory>

class IRebuildProgress;
class TDataModule1;

// nullptr with the operator's message in error. settingsFile: empty for
// smsclient.ini beside the executable.
std::unique_ptr<TDataModule1> OpenProgramDatabase(const QString& settingsFile,
                                                  IRebuildProgress* progress, QString* error);
