#include "main.h"

#include "core/uAppEnv.h"
#include "core/uDataModule.h"
#include "core/uPrompter.h"
#include "core/ui/uDialogAbout.h"

TFormMain::TFormMain(TDataModule1& dm, IPrompter& prompter, QWidget* parent)
    : QMainWindow(parent), m_dm(dm), m_prompter(prompter) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(appenv::AppTitle());
    resize(1000, 700);
}

TFormMain::~TFormMain() = default;

void TFormMain::CreateDialogs() {
    // The order is fixed: TDlgImportCustomer, TDlgModifyPassword,
    // TDlgCustomerFieldDefines, TDlgCustomerInfo, TDlgSmsNotes, TDlgSmsNote,
    // TDlgAbout, TDlgAdSearch, TDlgImportMobileNumber, TDlgSmsVarPreview,
    // TDlgQueryReport, TDlgCustomPrompt, TDlgQueryMobileCode, TDlgSetting.
    // Each is added at its place as it is built.
    DlgAbout = new TDlgAbout(m_dm, this);
}

bool TFormMain::MsgWarn(const QString& text) {
    return m_prompter.Message(PromptKind::Warn, PromptCaption(PromptKind::Warn), text);
}

bool TFormMain::MsgInfo(const QString& text) {
    return m_prompter.Message(PromptKind::Info, PromptCaption(PromptKind::Info), text);
}

bool TFormMain::MsgErr(const QString& text) {
    return m_prompter.Message(PromptKind::Err, PromptCaption(PromptKind::Err), text);
}

bool TFormMain::MsgConf(const QString& text) {
    return m_prompter.Message(PromptKind::Conf, PromptCaption(PromptKind::Conf), text);
}
