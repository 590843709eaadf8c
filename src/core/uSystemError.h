#pragma once
// Failures of the file system and of the file libraries in the operator's
// words. The system's and the libraries' own texts (English, and meaningful
// only to a developer) go to the log, never to the screen.

#include <QString>

namespace syserr {

// Why an operation failed with errno err, e.g. "文件或文件夹不存在".
QString Reason(int err);
// Why path cannot be opened for reading, as far as the file system shows it.
QString ReadReason(const QString& path);
// "无法打开文件（reason）".
QString CannotOpenText(const QString& reason);
// "读取文件失败（reason）".
QString CannotReadText(const QString& reason);
// Text for whoever reads the program's warnings; never shown to the operator.
void Log(const QString& text);

} // namespace syserr
