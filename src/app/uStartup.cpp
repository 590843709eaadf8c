#include "uStartup.h"

#include "core/uAppEnv.h"
#include "core/uDataModule.h"
#include "core/uPrompter.h"
#include "core/uSingleInstance.h"
#include "core/ui/uFormUpdate.h"
#include "gateway/uSmsInterface.h"
#include "sending/ui/main.h"

#include <QApplication>
#include <QProcess>

bool RestartAfterRestore(TSingleInstance& guard,
                         const std::function<bool(const QString&)>& launch) {
    // The new copy must find the lock free.
    guard.Release();
    return launch(QCoreApplication::applicationFilePath());
}

int RunProgram(IPrompter& prompter, const TStartupOptions& options) {
    TSingleInstance guard(appenv::LockDir(), QStringLiteral("VelkMH_SMSCLIENT"));
    // When the lock file cannot be made the guard cannot tell; starting is
    // then better than refusing an operator who has no second copy.
    if (guard.Acquire() == TSingleInstance::Result::HeldByAnother) {
        prompter.Message(PromptKind::Info, QStringLiteral("提示"), QStringLiteral("系统已运行！"));
        return 0;
    }

    TFormUpdate progress;
    TDataModule1 dm({appenv::AppDir(), appenv::DatabaseKey(), &progress});
    QString error;
    if (!dm.DataModuleCreate(&error)) {
        prompter.Message(PromptKind::Err, PromptCaption(PromptKind::Err), error);
        return 1;
    }

    TSmsInterface::Attach(&dm);
    appenv::SetAppTitle(
        dm.GetSystemParamStr(QStringLiteral("AppTitle"), QStringLiteral("沐禾企信通")));

    TFormMain main(dm, prompter);
    main.OnRestart = [&guard] {
        RestartAfterRestore(guard,
                            [](const QString& exe) { return QProcess::startDetached(exe, {}); });
        QCoreApplication::exit(0);
    };
    if (options.RunModal)
        main.RunModal = options.RunModal;
    main.FormCreate();
    main.CreateDialogs();
    if (main.TerminateRequested()) {
        if (options.Inspect)
            options.Inspect(main);
        TSmsInterface::Attach(nullptr);
        return 0;
    }
    main.show();
    if (options.Inspect)
        options.Inspect(main);
    const int rc = options.RunMessageLoop ? QApplication::exec() : 0;
    TSmsInterface::Attach(nullptr);
    return rc;
}
