/*
 * Opens the program's database module. It picks the settings file, takes the key from it, reads
 * the database choice, and builds the module's options. It then constructs TDataModule1 until
 * DataModuleCreate succeeds. If creation fails because the server cannot be reached and a retry
 * callback is given, the callback gets the error and a probe, and true loops round with the same
 * options. A retry therefore never takes the key again.
 */
#include "uProgramDatabase.h"

#include "uAppEnv.h"
#include "uDataModule.h"

std::unique_ptr<TDataModule1> OpenProgramDatabase(const QString& settingsFile,
                                                  IRebuildProgress* progress, QString* error,
                                                  const TRetryUnreachable& retry,
                                                  bool* unreachable) {
    if (unreachable)
        *unreachable = false;
    const QString settings = settingsFile.isEmpty() ? appenv::SettingsFilePath() : settingsFile;
    const appenv::TDatabaseKey key = appenv::TakeDatabaseKey(settings);
    if (!key.Error.isEmpty()) {
        *error = key.Error;
        return nullptr;
    }
    const appenv::TDatabaseChoice choice = appenv::ReadDatabaseChoice(settings);
    if (!choice.Error.isEmpty()) {
        *error = choice.Error;
        return nullptr;
    }
    TDataModuleOptions options;
    options.DatabaseUrl = choice.Url;
    options.DatabasePassword = choice.Password;
    options.AppDir = appenv::AppDir();
    options.Key = key.Key;
    options.FormerKey = key.FormerKey;
    options.Progress = progress;
    options.SettingsFile = settings;
    for (;;) {
        auto dm = std::make_unique<TDataModule1>(options);
        if (dm->DataModuleCreate(error))
            return dm;
        if (unreachable)
            *unreachable = dm->ServerUnreachable();
        // The probe captures url and password by value, so it stays usable after this attempt's dm
        // is destroyed when the loop moves on.
        const TServerProbe probe = [url = options.DatabaseUrl,
                                    password = options.DatabasePassword](QString* reason) {
            return TDataModule1::TryServer(url, password, reason);
        };
        if (!dm->ServerUnreachable() || !retry || !retry(*error, probe))
            return nullptr;
    }
}
