#include "uProgramDatabase.h"

#include "uAppEnv.h"
#include "uDataModule.h"

std::unique_ptr<TDataModule1> OpenProgramDatabase(const QString& settingsFile,
                                                  IRebuildProgress* progress, QString* error) {
    const appenv::TDatabaseKey key =
        appenv::TakeDatabaseKey(settingsFile.isEmpty() ? appenv::SettingsFilePath() : settingsFile);
    if (!key.Error.isEmpty()) {
        *error = key.Error;
        return nullptr;
    }
    const appenv::TDatabaseChoice choice =
        appenv::ReadDatabaseChoice(settingsFile.isEmpty() ? appenv::SettingsFilePath() : settingsFile);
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
    auto dm = std::make_unique<TDataModule1>(std::move(options));
    if (!dm->DataModuleCreate(error))
        return nullptr;
    return dm;
}
