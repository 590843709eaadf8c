#pragma once
// The message boxes every screen reports through, over the prompter the main
// window owns. Screens are given this object instead of the main window.

#include "core/uPrompter.h"

#include <functional>

class QDialog;

class TMessageBoxes {
public:
    explicit TMessageBoxes(IPrompter& prompter);

    bool ShowMessageDialog(const QString& text, PromptKind kind);
    bool MsgWarn(const QString& text);
    bool MsgInfo(const QString& text);
    bool MsgErr(const QString& text);
    bool MsgConf(const QString& text);

    // File choosers and input boxes.
    IPrompter& Prompter() { return m_prompter; }

    // How a modal dialog is run; tests answer dialogs here.
    std::function<int(QDialog&)> RunModal;

private:
    IPrompter& m_prompter;
};
