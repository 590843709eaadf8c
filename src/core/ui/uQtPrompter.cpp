/*
 * Implements the prompter with modal Qt dialogs parented to m_parent. Each method holds a
 * TInputBlocker::Pause while its dialog is open. Each method turns cancellation into false, an
 * empty text or no value.
 */
#include "uQtPrompter.h"

#include "core/uInputBlocker.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

bool TQtPrompter::Message(PromptKind kind, const QString& caption, const QString& text) {
    TInputBlocker::Pause answerable;
    QMessageBox box(m_parent);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (kind) {
    case PromptKind::Warn:
        box.setIcon(QMessageBox::Warning);
        break;
    case PromptKind::Info:
        box.setIcon(QMessageBox::Information);
        break;
    case PromptKind::Err:
        box.setIcon(QMessageBox::Critical);
        break;
    case PromptKind::Conf:
        box.setIcon(QMessageBox::Question);
        break;
    }
    // Only the first button accepts; the Conf kind alone adds a cancel button.
    QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    if (kind == PromptKind::Conf)
        box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.exec();
    // True only when OK was clicked. Cancel, or closing the box any other way, gives false, so
    // even a plain message reports how it was dismissed.
    return box.clickedButton() == ok;
}

QString TQtPrompter::OpenFileName(const QString& title, const QString& filter, const QString& dir) {
    TInputBlocker::Pause answerable;
    return QFileDialog::getOpenFileName(m_parent, title, dir, filter);
}

QString TQtPrompter::SaveFileName(const QString& title, const QString& filter,
                                  const QString& suggested, const QString& defaultSuffix) {
    TInputBlocker::Pause answerable;
    // The suffix must be added by the dialog itself: added afterwards, it
    // names a file the overwrite question never saw.
    QFileDialog dlg(m_parent, title, suggested, filter);
    dlg.setObjectName(QStringLiteral("SaveDialog"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(defaultSuffix);
    // Cancel gives the empty text. Otherwise the result is the first selected file, already
    // carrying the default suffix when the typed name had none.
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    return dlg.selectedFiles().value(0);
}

std::optional<QString> TQtPrompter::InputText(const QString& caption, const QString& label,
                                              const QString& initial) {
    TInputBlocker::Pause answerable;
    QInputDialog dlg(m_parent);
    dlg.setWindowTitle(caption);
    dlg.setLabelText(label);
    dlg.setTextValue(initial);
    dlg.setOkButtonText(QStringLiteral("确定"));
    dlg.setCancelButtonText(QStringLiteral("取消"));
    // Cancel gives no value, unlike an accepted empty entry, which gives an empty text.
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.textValue();
}
