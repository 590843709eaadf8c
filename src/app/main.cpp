#include "app/uStartup.h"
#include "core/ui/uQtPrompter.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    TQtPrompter prompter;
    return RunProgram(prompter);
}
