#include "app/uStartup.h"
#include "core/ui/uQtPrompter.h"
#include "core/ui/uTranslations.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A session without a runtime folder (a start from a timer or over ssh) makes
// Qt warn at every look-up; give it the private folder it would fall back to.
void ensureRuntimeDir() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray dir =
        QFile::encodeName(QDir::tempPath()) + "/runtime-" + QByteArray::number(::getuid());
    ::mkdir(dir.constData(), 0700);
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return;
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.constData(), 0700) != 0)
        return;
    qputenv("XDG_RUNTIME_DIR", dir);
}

} // namespace

int main(int argc, char* argv[]) {
    ensureRuntimeDir();
    QApplication app(argc, argv);
    InstallChineseTranslations(app);
    TQtPrompter prompter;
    return RunProgram(prompter);
}
