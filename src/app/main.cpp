#include "app/uStartup.h"
#include "core/ui/uQtPrompter.h"
#include "core/ui/uTranslations.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    InstallChineseTranslations(app);
    TQtPrompter prompter;
    return RunProgram(prompter);
}
