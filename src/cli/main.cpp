/*
 * Hands the arguments after the program name to RunCtl and returns its exit code.
 */
#include "uCtl.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    return RunCtl(QCoreApplication::arguments().mid(1));
}
