#include "uDialogLogin.h"

#include "core/Common.h"
#include "core/uDataModule.h"
#include "core/uPrompter.h"
#include "widgets/DialogButtons.h"
#include "widgets/PasswordEcho.h"
#include "widgets/VelkImageButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TDlgLogin::TDlgLogin(TDataModule1& dm, IPrompter& prompter, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_prompter(prompter) {
    setObjectName(QStringLiteral("DlgLogin"));
    setWindowTitle(QStringLiteral("系统登录..."));

    cmbAccount = new QComboBox(this);
    cmbAccount->setObjectName(QStringLiteral("cmbAccount"));
    cmbAccount->setEditable(true);
    cmbAccount->setInsertPolicy(QComboBox::NoInsert);
    cmbAccount->setMinimumWidth(180);
    Image1 = new QToolButton(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setIcon(icons::Draw(icons::Glyph::Delete, 16));
    Image1->setToolTip(QStringLiteral("删除当前帐号"));
    Image1->setAutoRaise(true);
    edtPswd = new QLineEdit(this);
    edtPswd->setObjectName(QStringLiteral("edtPswd"));
    SetStarPasswordEcho(edtPswd);

    auto* accountRow = new QHBoxLayout;
    accountRow->addWidget(cmbAccount, 1);
    accountRow->addWidget(Image1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("帐号："), accountRow);
    form->addRow(QStringLiteral("密码："), edtPswd);

    chkSavePass = new QCheckBox(QStringLiteral("保存密码"), this);
    chkSavePass->setObjectName(QStringLiteral("chkSavePass"));
    chkRunOnWindowStart = new QCheckBox(QStringLiteral("开机运行"), this);
    chkRunOnWindowStart->setObjectName(QStringLiteral("chkRunOnWindowStart"));
    // The box shows whether the program really starts with the session.
    chkRunOnWindowStart->setChecked(IsRunOnWindowStart());
    auto* checks = new QHBoxLayout;
    checks->addWidget(chkSavePass);
    checks->addWidget(chkRunOnWindowStart);
    checks->addStretch();

    // The server is shown on demand so an operator can point the program at
    // their own gateway.
    btnAdvanced = new QToolButton(this);
    btnAdvanced->setObjectName(QStringLiteral("btnAdvanced"));
    btnAdvanced->setText(QStringLiteral("高级"));
    btnAdvanced->setCheckable(true);
    btnAdvanced->setArrowType(Qt::RightArrow);
    btnAdvanced->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnAdvanced->setAutoRaise(true);
    suiPanel1 = new QGroupBox(this);
    suiPanel1->setObjectName(QStringLiteral("suiPanel1"));
    edtServerIp = new QLineEdit(suiPanel1);
    edtServerIp->setObjectName(QStringLiteral("edtServerIp"));
    auto* serverForm = new QFormLayout(suiPanel1);
    serverForm->addRow(QStringLiteral("服务器："), edtServerIp);
    suiPanel1->setVisible(false);
    connect(btnAdvanced, &QToolButton::toggled, this, [this](bool on) {
        suiPanel1->setVisible(on);
        btnAdvanced->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        adjustSize();
    });

    const TDialogButtons closing = AddDialogButtons(this, QStringLiteral("登录(&O)"), {btnAdvanced},
                                                    "suiButton1", "suiButton2");
    suiButton1 = closing.Ok;
    suiButton2 = closing.Cancel;
    QHBoxLayout* buttons = closing.Row;

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(checks);
    layout->addWidget(suiPanel1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(cmbAccount, edtPswd);
    setTabOrder(edtPswd, chkSavePass);
    setTabOrder(chkSavePass, chkRunOnWindowStart);
    setTabOrder(chkRunOnWindowStart, suiButton1);
    setTabOrder(suiButton1, suiButton2);

    connect(cmbAccount, &QComboBox::currentTextChanged, this, [this] { cmbAccountChange(); });
    connect(Image1, &QToolButton::clicked, this, [this] { Image1Click(); });
    connect(chkRunOnWindowStart, &QCheckBox::clicked, this, [this] { chkRunOnWindowStartClick(); });

    // An editable box keeps Enter for itself; here it logs in at once, as
    // from every other field.
    cmbAccount->lineEdit()->installEventFilter(this);

    FormCreate();
}

TDlgLogin::~TDlgLogin() = default;

bool TDlgLogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cmbAccount->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            suiButton1->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TDlgLogin::FormCreate() {
    FListUsers = LoadAccounts(m_dm);
    for (const TAccountEntry& a : FListUsers)
        cmbAccount->addItem(a.Name);
    if (!FListUsers.empty()) {
        cmbAccount->setCurrentIndex(0);
        cmbAccountChange();
    }
    edtServerIp->setText(m_dm.GetSystemParamStr(QStringLiteral("ServerIp"), QString()));
}

void TDlgLogin::cmbAccountChange() {
    const int index = cmbAccount->findText(cmbAccount->currentText(), Qt::MatchFixedString);
    if (index < 0 || index >= static_cast<int>(FListUsers.size())) {
        edtPswd->clear();
        return;
    }
    const TAccountEntry& entry = FListUsers[index];
    if (entry.SavePass == 1) {
        edtPswd->setText(DecodePassword(entry.Pass));
        chkSavePass->setChecked(true);
    } else {
        edtPswd->clear();
        chkSavePass->setChecked(false);
    }
}

void TDlgLogin::Image1Click() {
    const QString name = cmbAccount->currentText();
    if (name.isEmpty())
        return;
    if (!ForgetAccount(m_dm, name))
        return;
    const int index = cmbAccount->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0) {
        // Item and entry go together so indexes keep matching.
        FListUsers.erase(FListUsers.begin() + index);
        cmbAccount->removeItem(index);
    }
    cmbAccount->setCurrentIndex(-1);
    cmbAccount->setEditText(QString());
    edtPswd->clear();
}

void TDlgLogin::chkRunOnWindowStartClick() {
    const bool on = chkRunOnWindowStart->isChecked();
    m_dm.SetSystemParam(QStringLiteral("RunOnWindowStart"), IIf(on, "1", "0"));
    QString error;
    if (!SetRunOnWindowStart(on, &error))
        MsgErr(m_prompter, error);
}

bool TDlgLogin::FormCloseQuery() {
    const TLoginOutcome outcome =
        PerformLogin(m_dm, {cmbAccount->currentText(), edtPswd->text(), edtServerIp->text(),
                            chkSavePass->isChecked()});
    switch (outcome.Result) {
    case TLoginOutcome::Ok:
        return true;
    case TLoginOutcome::Warn:
        MsgWarn(m_prompter, outcome.Message);
        return false;
    case TLoginOutcome::Err:
        MsgErr(m_prompter, outcome.Message);
        return false;
    }
    return false;
}

void TDlgLogin::done(int result) {
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    QDialog::done(result);
}
