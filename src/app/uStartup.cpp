#include "uStartup.h"

#include "app/ui/main.h"
#include "app/ui/uDialogConnection.h"
#include "core/Common.h"
#include "core/uAppEnv.h"
#include "core/uDataModule.h"
#include "core/uProgramDatabase.h"
#include "core/uPrompter.h"
#include "core/uSingleInstance.h"
#include "core/ui/uFormUpdate.h"
#include "gateway/uSmsInterface.h"

#include <QApplication>
#include <QProcess>

bool RestartAfterRestore(TSingleInstance& guard,
                         const std::function<bool(const QString&)>& launch) {
    // The new copy must find the lock free.
    guard.Release();
    return launch(QCoreApplication::applicationFilePath());
}

QProcessEnvironment RestartEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : appenv::FolderOverrides())
        env.insert(name, value);
    env.remove(QString::fromLatin1(appenv::kKeyFileVariable));
    const appenv::TDatabaseKey key = appenv::CurrentDatabaseKey();
    if (appenv::KeyCameFromEnvironment(key))
        env.insert(QString::fromLatin1(appenv::kKeyVariable), QString::fromUtf8(key.Key));
    else
        env.remove(QString::fromLatin1(appenv::kKeyVariable));
    return env;
}

bool LaunchRestartedCopy(const QString& exe) {
    QProcess process;
    process.setProgram(exe);
    process.setProcessEnvironment(RestartEnvironment());
    return process.startDetached();
}

int RunProgram(IPrompter& prompter, const TStartupOptions& options) {
    TSingleInstance guard(appenv::LockDir(), kProgramInstanceName);
    // When the lock file cannot be made the guard cannot tell; starting is
    // then better than refusing an operator who has no second copy.
    if (guard.Acquire() == TSingleInstance::Result::HeldByAnother) {
        prompter.Message(PromptKind::Info, PromptCaption(PromptKind::Info), kAlreadyRunningText);
        return 0;
    }

    TFormUpdate progress;
    QString error;
    // A server that does not answer may be back in a moment: the operator
    // chooses between waiting for it and leaving.
    const TRetryUnreachable retry = [&options](const QString& message, const TServerProbe& probe) {
        TDlgConnection dlg(message, QStringLiteral("退出(&X)"), probe, {});
        return (options.RunModal ? options.RunModal(dlg) : dlg.exec()) == QDialog::Accepted;
    };
    bool unreachable = false;
    const std::unique_ptr<TDataModule1> opened =
        OpenProgramDatabase(options.SettingsFile, &progress, &error, retry, &unreachable);
    // The operator chose to leave and has read the reason already.
    if (!opened && unreachable)
        return 1;
    if (!opened) {
        prompter.Message(PromptKind::Err, PromptCaption(PromptKind::Err), error);
        return 1;
    }
    TDataModule1& dm = *opened;
    // The database is now under this start's key setting; an entry written by
    // an earlier run may name another one, and the next autostart must open
    // the same database.
    if (IsRunOnWindowStart())
        SetRunOnWindowStart(true);

    TSmsInterface::Attach(&dm);
    appenv::SetAppTitle(
        dm.GetSystemParamStr(QStringLiteral("AppTitle"), QStringLiteral("沐禾企信通")));

    TConnectionPrompter guarded(prompter, dm);
    if (options.RunModal)
        guarded.RunModal = options.RunModal;
    TFormMain main(dm, guarded);
    main.OnRestart = [&guard] {
        RestartAfterRestore(guard, LaunchRestartedCopy);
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
