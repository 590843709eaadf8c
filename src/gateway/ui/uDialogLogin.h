#pragma once
// The login dialog: account, password, remembered accounts, autostart and the
// gateway server. Closing it with OK runs the login; it stays open on failure.

#include "gateway/uUserAccounts.h"

#include <QDialog>

#include <vector>

class IPrompter;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TDataModule1;

class TDlgLogin : public QDialog {
    Q_OBJECT
public:
    TDlgLogin(TDataModule1& dm, IPrompter& prompter, QWidget* parent = nullptr);
    ~TDlgLogin() override;

    QComboBox* cmbAccount;
    QToolButton* Image1;
    QLineEdit* edtPswd;
    QToolButton* btnAdvanced;
    QGroupBox* suiPanel1;
    QLineEdit* edtServerIp;
    // Where this seat's book lives: shown, and chosen for the next start.
    QLabel* lblDatabase;
    QLabel* lblDatabaseNote;
    QRadioButton* rbLocalFile;
    QRadioButton* rbServer;
    QLineEdit* edtDbHost;
    QSpinBox* edtDbPort;
    QLineEdit* edtDbName;
    QLineEdit* edtDbUser;
    QLineEdit* edtDbPassword;
    QPushButton* btnDbSave;
    QCheckBox* chkSavePass;
    QCheckBox* chkRunOnWindowStart;
    QPushButton* suiButton1;
    QPushButton* suiButton2;

    void cmbAccountChange();
    void Image1Click();
    void chkRunOnWindowStartClick();
    // Tries the chosen server, then writes the choice (and the password into
    // its owner-only file) for the next start. False when nothing was saved.
    bool btnDbSaveClick();

    // The settings file the choice is written to; the data module's by
    // default.
    void SetSettingsFile(const QString& path);

    const std::vector<TAccountEntry>& Accounts() const { return FListUsers; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    bool FormCloseQuery();

    void showDatabaseChoice();
    void databaseModeChanged();

    QString m_settingsFile;
    TDataModule1& m_dm;
    IPrompter& m_prompter;
    std::vector<TAccountEntry> FListUsers;
};
