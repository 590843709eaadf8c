/*
 * Declares the password-change dialog, whose done() lets OK close it only once FormCloseQuery
 * succeeds.
 */
#pragma once
// Changes the account's password at the gateway.

#include <QDialog>

class IPrompter;
class QLineEdit;
class QPushButton;

class TDlgModifyPassword : public QDialog {
    Q_OBJECT
public:
    explicit TDlgModifyPassword(IPrompter& prompter, QWidget* parent = nullptr);

    QLineEdit* edtPswd;
    QLineEdit* edtNPswd;
    QLineEdit* edtCPswd;
    QPushButton* suiButton1;
    QPushButton* suiButton2;

    void done(int result) override;

private:
    bool FormCloseQuery();
    IPrompter& m_prompter;
};
