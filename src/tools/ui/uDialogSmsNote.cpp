/*
 * Edits one phrase in a plain-text box with OK and Cancel. SetNote keeps the given text next to
 * the editor's own rendering of it, and Note hands back the given text whenever the box still
 * matches that rendering. Each showing focuses the box with all of its text selected.
 */
#include "uDialogSmsNote.h"

#include "widgets/DialogButtons.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TDlgSmsNote::TDlgSmsNote(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgSmsNote"));
    setWindowTitle(QStringLiteral("短语内容"));
    edtNote = new QPlainTextEdit(this);
    edtNote->setObjectName(QStringLiteral("edtNote"));
    const TDialogButtons closing = AddDialogButtons(this, QStringLiteral("确定(&O)"));
    btnOk = closing.Ok;
    btnCancel = closing.Cancel;
    QHBoxLayout* buttons = closing.Row;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edtNote, 1);
    layout->addLayout(buttons);
    resize(420, 240);
}

void TDlgSmsNote::SetNote(const QString& text) {
    m_given = text;
    edtNote->setPlainText(text);
    m_givenShown = edtNote->toPlainText();
}

QString TDlgSmsNote::Note() const {
    const QString shown = edtNote->toPlainText();
    // The comparison uses m_givenShown, not m_given, because only the rendering can match the box
    // after the editor has reshaped the text.
    return shown == m_givenShown ? m_given : shown;
}

void TDlgSmsNote::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    edtNote->setFocus();
    edtNote->selectAll();
}
