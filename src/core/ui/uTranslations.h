#pragma once
// Qt's own texts (file dialogs, the overwrite question, the edits' context
// menus, calendar names) in Chinese like the rest of the program.

class QCoreApplication;

// Installs the Chinese translations of Qt's base module and makes Chinese
// the default locale. False when the translation file is missing.
bool InstallChineseTranslations(QCoreApplication& app);
