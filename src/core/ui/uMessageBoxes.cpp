/*
 * Forwards each message to the free ShowMessageDialog over the shared prompter; the four Msg
 * methods differ only in the PromptKind they pass.
 */
#include "uMessageBoxes.h"

#include <QDialog>

TMessageBoxes::TMessageBoxes(IPrompter& prompter)
    : RunModal([](QDialog& d) { return d.exec(); }), m_prompter(prompter) {}

bool TMessageBoxes::ShowMessageDialog(const QString& text, PromptKind kind) {
    return ::ShowMessageDialog(m_prompter, text, kind);
}
bool TMessageBoxes::MsgWarn(const QString& text) {
    return ShowMessageDialog(text, PromptKind::Warn);
}
bool TMessageBoxes::MsgInfo(const QString& text) {
    return ShowMessageDialog(text, PromptKind::Info);
}
bool TMessageBoxes::MsgErr(const QString& text) {
    return ShowMessageDialog(text, PromptKind::Err);
}
bool TMessageBoxes::MsgConf(const QString& text) {
    return ShowMessageDialog(text, PromptKind::Conf);
}
