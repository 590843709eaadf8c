/*
 * Collects the old password, the new one and its confirmation. done() runs FormCloseQuery on
 * acceptance, so the dialog closes only after the gateway accepts the change. The checks run in
 * order, and each failure warns, focuses the field at fault and keeps the dialog open.
 */
#include "uDialogModifyPassword.h"

#include "core/uPrompter.h"
#include "gateway/uSmsInterface.h"
#include "widgets/DialogButtons.h"
#include "widgets/PasswordEcho.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TDlgModifyPassword::TDlgModifyPassword(IPrompter& prompter, QWidget* parent)
    : QDialog(parent), m_prompter(prompter) {
    setObjectName(QStringLiteral("DlgModifyPassword"));
    setWindowTitle(QStringLiteral("修改密码..."));
    auto makeEdit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        SetStarPasswordEcho(e);
        return e;
    };
    edtPswd = makeEdit("edtPswd");
    edtNPswd = makeEdit("edtNPswd");
    edtCPswd = makeEdit("edtCPswd");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("旧密码："), edtPswd);
    form->addRow(QStringLiteral("新密码："), edtNPswd);
    form->addRow(QStringLiteral("确认密码："), edtCPswd);

    const TDialogButtons closing =
        AddDialogButtons(this, QStringLiteral("确认(&O)"), {}, "suiButton1", "suiButton2");
    suiButton1 = closing.Ok;
    suiButton2 = closing.Cancel;
    QHBoxLayout* buttons = closing.Row;
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

bool TDlgModifyPassword::FormCloseQuery() {
    if (edtPswd->text().isEmpty()) {
        MsgWarn(m_prompter, QStringLiteral("请输入旧密码！"));
        edtPswd->setFocus();
        return false;
    }
    if (edtNPswd->text().isEmpty()) {
        MsgWarn(m_prompter, QStringLiteral("请输入新密码！"));
        edtNPswd->setFocus();
        return false;
    }
    // The new password is already known to be non-empty here, so equal fields also mean a
    // non-empty confirmation.
    if (edtCPswd->text() != edtNPswd->text()) {
        MsgWarn(m_prompter, QStringLiteral("确认密码不符！"));
        edtCPswd->setFocus();
        return false;
    }
    // The confirmation sent here equals the new password. An empty result is taken as success; any
    // text is shown as a warning.
    const QString error = TSmsInterface::ModifyPassword(edtPswd->text(), edtCPswd->text());
    if (!error.isEmpty()) {
        MsgWarn(m_prompter, error);
        return false;
    }
    MsgInfo(m_prompter, QStringLiteral("密码修改成功！"));
    return true;
}

void TDlgModifyPassword::done(int result) {
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    QDialog::done(result);
}
