/*
 * Edits the reminder settings of the FieldDefines row named by ID through reminders::LoadSettings
 * and reminders::SaveSettings. Each showing reloads the current account's product list and then
 * the stored settings, so the stored product index is applied to a fresh list. Clicking the
 * appellation box inserts or removes the appellation token in the text. OK goes through done,
 * which refuses an enabled reminder with no text and closes only once saving succeeds; Cancel
 * closes without saving.
 */
#include "uDialogCustomPrompt.h"

#include "core/ui/uMessageBoxes.h"
#include "gateway/uSmsInterface.h"
#include "records/uReminders.h"
#include "widgets/DialogButtons.h"
#include "widgets/MemoCaret.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TDlgCustomPrompt::TDlgCustomPrompt(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_boxes(boxes) {
    setObjectName(QStringLiteral("DlgCustomPrompt"));
    setWindowTitle(QStringLiteral("自动提醒设置"));

    chkAutoRemind = new QCheckBox(QStringLiteral("启用自动提醒"), this);
    chkAutoRemind->setObjectName(QStringLiteral("chkAutoRemind"));
    chkAutoRemindInsertAppellation = new QCheckBox(QStringLiteral("插入接收者称呼"), this);
    chkAutoRemindInsertAppellation->setObjectName(QStringLiteral("chkAutoRemindInsertAppellation"));
    cmbSmsProduct = new QComboBox(this);
    cmbSmsProduct->setObjectName(QStringLiteral("cmbSmsProduct"));
    edtAutoRemindSmsNote = new QPlainTextEdit(this);
    edtAutoRemindSmsNote->setObjectName(QStringLiteral("edtAutoRemindSmsNote"));

    // AddDialogButtons supplies the OK and Cancel buttons and the row holding them, which goes
    // last in the layout.
    const TDialogButtons closing = AddDialogButtons(this, QStringLiteral("确定(&O)"));
    btnOk = closing.Ok;
    btnCancel = closing.Cancel;

    auto* checks = new QHBoxLayout;
    checks->addWidget(chkAutoRemind);
    checks->addWidget(chkAutoRemindInsertAppellation);
    checks->addStretch();
    auto* product = new QHBoxLayout;
    product->addWidget(new QLabel(QStringLiteral("产品"), this));
    product->addWidget(cmbSmsProduct, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(checks);
    layout->addLayout(product);
    layout->addWidget(new QLabel(QStringLiteral("短信内容："), this));
    layout->addWidget(edtAutoRemindSmsNote, 1);
    layout->addLayout(closing.Row);
    resize(420, 300);

    // Only the operator's click inserts or removes the token, not a load.
    connect(chkAutoRemindInsertAppellation, &QCheckBox::clicked, this,
            [this] { chkAutoRemindInsertAppellationClick(); });
}

// The base handler runs first, then the dialog refreshes, so each showing gets current data.
void TDlgCustomPrompt::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TDlgCustomPrompt::FormShow() {
    // Another account may have logged in since the last showing.
    QStringList names;
    TSmsInterface::LoadProducts(names);
    cmbSmsProduct->clear();
    cmbSmsProduct->addItems(names);
    // The first product is preselected; a stored index replaces it in LoadSettings.
    if (!names.isEmpty())
        cmbSmsProduct->setCurrentIndex(0);
    LoadSettings();
}

void TDlgCustomPrompt::LoadSettings() {
    const std::optional<TReminderSettings> s = reminders::LoadSettings(m_dm, ID);
    // When this ID has no stored settings, every control is cleared, so values from a previously
    // edited field do not carry over; the product stays on the first entry.
    if (!s) {
        chkAutoRemind->setChecked(false);
        chkAutoRemindInsertAppellation->setChecked(false);
        edtAutoRemindSmsNote->clear();
        return;
    }
    chkAutoRemind->setChecked(s->AutoRemind);
    chkAutoRemindInsertAppellation->setChecked(s->InsertAppellation);
    edtAutoRemindSmsNote->setPlainText(s->SmsNote);
    // reminders::ProductOrFirst gets the stored index together with the number of products listed
    // now to choose the row.
    cmbSmsProduct->setCurrentIndex(
        reminders::ProductOrFirst(s->ProductIndex, cmbSmsProduct->count()));
}

void TDlgCustomPrompt::chkAutoRemindInsertAppellationClick() {
    QPlainTextEdit* memo = edtAutoRemindSmsNote;
    // Unchecking strips the token from the whole text; setPlainText, which clears the edit's undo
    // history, runs only if something was removed.
    if (!chkAutoRemindInsertAppellation->isChecked()) {
        const QString text = memo->toPlainText();
        const QString removed = reminders::RemoveAppellation(text);
        if (removed != text)
            memo->setPlainText(removed);
        return;
    }
    // Checking inserts the token at the caret rather than at the start of the text.
    InsertAtMemoCaret(memo, reminders::AppellationToken);
}

bool TDlgCustomPrompt::SaveSettings() {
    TReminderSettings s;
    s.AutoRemind = chkAutoRemind->isChecked();
    s.InsertAppellation = chkAutoRemindInsertAppellation->isChecked();
    s.SmsNote = edtAutoRemindSmsNote->toPlainText();
    s.ProductIndex = cmbSmsProduct->currentIndex();
    QString error;
    // On failure the reason is shown, and the false result keeps the dialog open through
    // FormCloseQuery.
    if (reminders::SaveSettings(m_dm, ID, s, &error))
        return true;
    m_boxes.MsgErr(QStringLiteral("保存失败>>") + error);
    return false;
}

bool TDlgCustomPrompt::FormCloseQuery() {
    // An enabled reminder with empty text is refused before anything is saved; a disabled one may
    // be saved with no text.
    if (chkAutoRemind->isChecked() && edtAutoRemindSmsNote->toPlainText().isEmpty()) {
        m_boxes.MsgInfo(QStringLiteral("请设置短信内容！"));
        edtAutoRemindSmsNote->setFocus();
        return false;
    }
    return SaveSettings();
}

void TDlgCustomPrompt::done(int result) {
    // Only an accepted close is checked and saved; a rejection closes at once with nothing stored.
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    QDialog::done(result);
}
