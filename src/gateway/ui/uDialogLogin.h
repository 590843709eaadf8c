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
class QPushButton;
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
    QCheckBox* chkSavePass;
    QCheckBox* chkRunOnWindowStart;
    QPushButton* suiButton1;
    QPushButton* suiButton2;

    void cmbAccountChange();
    void Image1Click();
    void chkRunOnWindowStartClick();

    const std::vector<TAccountEntry>& Accounts() const { return FListUsers; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    bool FormCloseQuery();

    TDataModule1& m_dm;
    IPrompter& m_prompter;
    std::vector<TAccountEntry> FListUsers;
};
