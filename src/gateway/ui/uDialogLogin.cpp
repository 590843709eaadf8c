/*
 * Builds the login dialog and fills it with the remembered accounts from LoadAccounts. Accepting
 * runs PerformLogin through done(), which keeps the dialog open on any warning or error.
 * FListUsers holds the accounts in the same order as the combo's items, and cmbAccountChange and
 * Image1Click both use one index for both. The advanced panel shows the database this start uses
 * and saves a local-file or server choice for the next start, testing a server first. The settings
 * file comes from the data module in FormCreate and can be replaced by SetSettingsFile; both
 * refresh the panel.
 */
#include "uDialogLogin.h"

#include "core/Common.h"
#include "core/uAppEnv.h"
#include "core/uDataModule.h"
#include "core/uIniFile.h"
#include "core/uPrompter.h"
#include "core/ui/uBackgroundWork.h"
#include "widgets/DialogButtons.h"
#include "widgets/PasswordEcho.h"
#include "widgets/VelkImageButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

TDlgLogin::TDlgLogin(TDataModule1& dm, IPrompter& prompter, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_prompter(prompter) {
    setObjectName(QStringLiteral("DlgLogin"));
    setWindowTitle(QStringLiteral("系统登录..."));

    cmbAccount = new QComboBox(this);
    cmbAccount->setObjectName(QStringLiteral("cmbAccount"));
    cmbAccount->setEditable(true);
    // Typing a new name adds no item, so the items stay matched one to one with FListUsers.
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

    lblDatabase = new QLabel(suiPanel1);
    lblDatabase->setObjectName(QStringLiteral("lblDatabase"));
    lblDatabase->setWordWrap(true);
    lblDatabase->setTextFormat(Qt::PlainText);
    lblDatabase->setTextInteractionFlags(Qt::TextSelectableByMouse);
    serverForm->addRow(QStringLiteral("数据库："), lblDatabase);
    rbLocalFile = new QRadioButton(QStringLiteral("本地文件"), suiPanel1);
    rbLocalFile->setObjectName(QStringLiteral("rbLocalFile"));
    rbServer = new QRadioButton(QStringLiteral("数据库服务器"), suiPanel1);
    rbServer->setObjectName(QStringLiteral("rbServer"));
    auto* modes = new QHBoxLayout;
    modes->addWidget(rbLocalFile);
    modes->addWidget(rbServer);
    modes->addStretch();
    serverForm->addRow(QStringLiteral("下次启动使用："), modes);
    auto field = [this](const char* name) {
        auto* edit = new QLineEdit(suiPanel1);
        edit->setObjectName(QLatin1String(name));
        return edit;
    };
    edtDbHost = field("edtDbHost");
    edtDbHost->setPlaceholderText(QStringLiteral("主机名或 IP 地址"));
    edtDbPort = new QSpinBox(suiPanel1);
    edtDbPort->setObjectName(QStringLiteral("edtDbPort"));
    edtDbPort->setRange(1, 65535);
    // This is only the starting value; showDatabaseChoice replaces it with the port of any address
    // it can parse.
    edtDbPort->setValue(5432);
    edtDbName = field("edtDbName");
    edtDbUser = field("edtDbUser");
    edtDbPassword = field("edtDbPassword");
    SetStarPasswordEcho(edtDbPassword);
    serverForm->addRow(QStringLiteral("地址："), edtDbHost);
    serverForm->addRow(QStringLiteral("端口："), edtDbPort);
    serverForm->addRow(QStringLiteral("数据库名："), edtDbName);
    serverForm->addRow(QStringLiteral("用户名："), edtDbUser);
    serverForm->addRow(QStringLiteral("密码："), edtDbPassword);
    lblDatabaseNote = new QLabel(suiPanel1);
    lblDatabaseNote->setObjectName(QStringLiteral("lblDatabaseNote"));
    lblDatabaseNote->setWordWrap(true);
    lblDatabaseNote->setVisible(false);
    serverForm->addRow(lblDatabaseNote);
    btnDbSave = new QPushButton(QStringLiteral("保存数据库设置"), suiPanel1);
    btnDbSave->setObjectName(QStringLiteral("btnDbSave"));
    btnDbSave->setAutoDefault(false);
    serverForm->addRow(QString(), btnDbSave);
    // toggled fires on both check and uncheck. The two radios share a parent and exclude each
    // other, so this one signal follows either choice.
    connect(rbServer, &QRadioButton::toggled, this, [this] { databaseModeChanged(); });
    connect(btnDbSave, &QPushButton::clicked, this, [this] { btnDbSaveClick(); });
    suiPanel1->setVisible(false);
    connect(btnAdvanced, &QToolButton::toggled, this, [this](bool on) {
        suiPanel1->setVisible(on);
        btnAdvanced->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        // Together with the fixed size constraint below, this grows or shrinks the dialog as the
        // panel appears or hides.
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
    // The dialog always takes its layout's size, so it cannot be stretched and it follows the
    // panel's visibility.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(cmbAccount, edtPswd);
    setTabOrder(edtPswd, chkSavePass);
    setTabOrder(chkSavePass, chkRunOnWindowStart);
    setTabOrder(chkRunOnWindowStart, suiButton1);
    setTabOrder(suiButton1, suiButton2);

    // Fires on typing as well as on picking, so the password field follows the name as it is
    // typed.
    connect(cmbAccount, &QComboBox::currentTextChanged, this, [this] { cmbAccountChange(); });
    connect(Image1, &QToolButton::clicked, this, [this] { Image1Click(); });
    connect(chkRunOnWindowStart, &QCheckBox::clicked, this, [this] { chkRunOnWindowStartClick(); });

    // An editable box keeps Enter for itself; here it logs in at once, as
    // from every other field.
    cmbAccount->lineEdit()->installEventFilter(this);

    // Runs after every connection is made, so filling the combo already triggers cmbAccountChange.
    FormCreate();
}

TDlgLogin::~TDlgLogin() = default;

// Only Enter on the combo's line edit is taken. It clicks suiButton1, and returning true keeps the
// combo from handling the key. Every other event goes on to QDialog.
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
    // The list comes most recent first, so index 0 is the account that logged in last.
    FListUsers = LoadAccounts(m_dm);
    for (const TAccountEntry& a : FListUsers)
        cmbAccount->addItem(a.Name);
    if (!FListUsers.empty()) {
        cmbAccount->setCurrentIndex(0);
        cmbAccountChange();
    }
    edtServerIp->setText(m_dm.GetSystemParamStr(QStringLiteral("ServerIp"), QString()));
    // Must be set before showDatabaseChoice, which reads the choice from this file.
    m_settingsFile = m_dm.SettingsFile();
    showDatabaseChoice();
}

void TDlgLogin::SetSettingsFile(const QString& path) {
    m_settingsFile = path;
    showDatabaseChoice();
}

namespace {

// An address that cannot be parsed gets only the generic label. An empty host is shown with the
// label for the local machine.
QString describeServer(const QString& url) {
    appenv::TServerAddress a;
    if (!appenv::ParseServerUrl(url, &a))
        return QStringLiteral("数据库服务器");
    return QStringLiteral("数据库服务器 %1，端口 %2，数据库 %3，用户 %4")
        .arg(a.Host.isEmpty() ? QStringLiteral("本机") : a.Host)
        .arg(a.Port)
        .arg(a.Database, a.User);
}

// Empty when the file has no Database/Url entry or the entry is blank.
QString settingsUrl(const QString& settingsFile) {
    const auto entry =
        ini::ReadValue(settingsFile, QStringLiteral("Database"), QStringLiteral("Url"));
    return entry ? entry->Text.trimmed() : QString();
}

} // namespace

void TDlgLogin::showDatabaseChoice() {
    // What this start uses: the settings may name another book by now.
    lblDatabase->setText(
        m_dm.OnServer()
            ? describeServer(m_dm.DatabaseUrl())
            : QStringLiteral("本地文件 %1").arg(QDir::toNativeSeparators(m_dm.DatabasePath())));
    // A saved URL checks the server radio. With none saved, the fields still show the current
    // server if it parses. If neither parses, the fields keep their earlier contents.
    const QString saved = settingsUrl(m_settingsFile);
    appenv::TServerAddress a;
    if (appenv::ParseServerUrl(saved.isEmpty() ? m_dm.DatabaseUrl() : saved, &a)) {
        edtDbHost->setText(a.Host);
        edtDbPort->setValue(a.Port);
        edtDbName->setText(a.Database);
        edtDbUser->setText(a.User);
    }
    (saved.isEmpty() ? rbLocalFile : rbServer)->setChecked(true);
    // The password is never shown again; the field tells only that one is kept.
    edtDbPassword->clear();
    const auto passwordFile =
        ini::ReadValue(m_settingsFile, QStringLiteral("Database"), QStringLiteral("PasswordFile"));
    // The placeholder appears only when the PasswordFile entry names a file that exists.
    edtDbPassword->setPlaceholderText(
        passwordFile && QFileInfo::exists(passwordFile->Text.trimmed()) ? QStringLiteral("已保存")
                                                                        : QString());
    // The variable only changes the note shown here; what gets saved is unaffected.
    const bool overridden = !qEnvironmentVariable("SMSCLIENT_DB_URL").trimmed().isEmpty();
    lblDatabaseNote->setText(overridden
                                 ? QStringLiteral("本次启动的数据库由环境变量 SMSCLIENT_DB_URL "
                                                  "指定，它优先于这里保存的设置。")
                                 : QString());
    lblDatabaseNote->setVisible(overridden);
    // Called directly because setChecked emits no toggled when the state does not change.
    databaseModeChanged();
}

void TDlgLogin::databaseModeChanged() {
    const bool server = rbServer->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{edtDbHost, edtDbPort, edtDbName, edtDbUser, edtDbPassword})
        w->setEnabled(server);
}

bool TDlgLogin::btnDbSaveClick() {
    QString error;
    const QString passwordFile = appenv::DatabasePasswordFilePath(m_settingsFile);
    if (rbLocalFile->isChecked()) {
        // An empty URL and password-file entry records the local-file choice.
        if (!appenv::WriteDatabaseChoice(m_settingsFile, QString(), QString(), &error)) {
            MsgErr(m_prompter, error);
            return false;
        }
        // A password nothing names any more is only a risk.
        QFile::remove(passwordFile);
        showDatabaseChoice();
        MsgInfo(m_prompter, QStringLiteral("已改为使用本地数据库文件，重新启动程序后生效。"));
        return true;
    }
    appenv::TServerAddress a;
    a.Host = edtDbHost->text().trimmed();
    a.Port = edtDbPort->value();
    a.Database = edtDbName->text().trimmed();
    a.User = edtDbUser->text().trimmed();
    const QString url = appenv::ServerUrl(a);
    // An empty URL means the address could not be formed from the fields, and the message asks for
    // host, name and user.
    if (url.isEmpty()) {
        MsgWarn(m_prompter, QStringLiteral("请填写数据库服务器的地址、数据库名和用户名！"));
        return false;
    }
    QByteArray password = edtDbPassword->text().toUtf8();
    // An empty field keeps the password saved before.
    const bool keepSaved = password.isEmpty() && QFileInfo::exists(passwordFile);
    if (keepSaved) {
        QFile file(passwordFile);
        if (file.open(QIODevice::ReadOnly))
            password = file.readAll().trimmed();
    }
    // The button is disabled and relabelled while the server is tried. It is restored before any
    // message, whatever the result.
    btnDbSave->setEnabled(false);
    const QString caption = btnDbSave->text();
    btnDbSave->setText(QStringLiteral("正在连接..."));
    QString reason;
    const bool reached = RunWhileWaiting(
        [&url, &password, &reason] { return TDataModule1::TryServer(url, password, &reason); });
    btnDbSave->setText(caption);
    btnDbSave->setEnabled(true);
    // An unreachable server leaves the settings and the password file untouched.
    if (!reached) {
        MsgErr(m_prompter, TDataModule1::ServerUnreachableText(reason) +
                               QStringLiteral("\n数据库设置没有保存。"));
        return false;
    }
    // Only a newly typed password is written. If that write fails, the URL is not saved either.
    if (!password.isEmpty() && !keepSaved &&
        !appenv::WritePasswordFile(passwordFile, password, &error)) {
        MsgErr(m_prompter, error);
        return false;
    }
    if (!appenv::WriteDatabaseChoice(m_settingsFile, url,
                                     password.isEmpty() ? QString() : passwordFile, &error)) {
        MsgErr(m_prompter, error);
        return false;
    }
    // The bytes are overwritten once both writes have succeeded.
    password.fill('\0');
    showDatabaseChoice();
    MsgInfo(m_prompter, QStringLiteral("数据库设置已保存，重新启动程序后生效。"));
    return true;
}

void TDlgLogin::cmbAccountChange() {
    // MatchFixedString compares without case, and the index found selects the FListUsers entry
    // too. No match clears the password but leaves the save box as it was.
    const int index = cmbAccount->findText(cmbAccount->currentText(), Qt::MatchFixedString);
    if (index < 0 || index >= static_cast<int>(FListUsers.size())) {
        edtPswd->clear();
        return;
    }
    const TAccountEntry& entry = FListUsers[index];
    // Only 1 counts as saved; any other stored value clears both fields.
    if (entry.SavePass == 1) {
        edtPswd->setText(DecodePassword(entry.Pass));
        chkSavePass->setChecked(true);
    } else {
        edtPswd->clear();
        chkSavePass->setChecked(false);
    }
}

// An empty name does nothing. If the database delete fails, the list and the combo are left
// unchanged.
void TDlgLogin::Image1Click() {
    const QString name = cmbAccount->currentText();
    if (name.isEmpty())
        return;
    if (!ForgetAccount(m_dm, name))
        return;
    // The search here is case-sensitive, so only an item matching the deleted name exactly is
    // dropped.
    const int index = cmbAccount->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0) {
        // Item and entry go together so indexes keep matching.
        FListUsers.erase(FListUsers.begin() + index);
        cmbAccount->removeItem(index);
    }
    // Clearing the index and the text also fires currentTextChanged, so cmbAccountChange sees no
    // match.
    cmbAccount->setCurrentIndex(-1);
    cmbAccount->setEditText(QString());
    edtPswd->clear();
}

void TDlgLogin::chkRunOnWindowStartClick() {
    const bool on = chkRunOnWindowStart->isChecked();
    // The parameter is written before the autostart change is tried. A failure only shows the
    // error.
    m_dm.SetSystemParam(QStringLiteral("RunOnWindowStart"), IIf(on, "1", "0"));
    QString error;
    if (!SetRunOnWindowStart(on, &error))
        MsgErr(m_prompter, error);
}

// Warn and Err both keep the dialog open and differ only in the kind of prompt. Ok lets it close.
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
    // Reached only by a value outside the enum.
    return false;
}

void TDlgLogin::done(int result) {
    // Only acceptance runs the login. Rejecting closes at once. Returning without QDialog::done
    // keeps the dialog open.
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    QDialog::done(result);
}
