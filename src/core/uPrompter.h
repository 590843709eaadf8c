#pragma once
// Every message box, confirmation, file chooser and input box goes through
// this interface. The real one lives in core/ui; tests install a scripted one.

#include <QString>

#include <optional>

enum class PromptKind { Warn, Info, Err, Conf };

class IPrompter {
public:
    virtual ~IPrompter() = default;

    // Shows text under caption. For Conf, true means "确定"; the others
    // always return true.
    virtual bool Message(PromptKind kind, const QString& caption, const QString& text) = 0;

    // The empty text when the operator cancels.
    virtual QString OpenFileName(const QString& title, const QString& filter,
                                 const QString& dir) = 0;
    // filter in Qt's form ("文本文件(*.txt)"); defaultSuffix ("txt") is added
    // to a typed name without one before the dialog asks about overwriting.
    virtual QString SaveFileName(const QString& title, const QString& filter,
                                 const QString& suggested, const QString& defaultSuffix) = 0;

    // std::nullopt when the operator cancels.
    virtual std::optional<QString> InputText(const QString& caption, const QString& label,
                                             const QString& initial) = 0;
};

// A fixed message, then on its own line the reason when there is one.
QString WithReason(const QString& text, const QString& reason);

// The fixed captions of the four message kinds.
QString PromptCaption(PromptKind kind);

// The four message boxes every screen uses; each goes through
// ShowMessageDialog with its fixed caption.
bool ShowMessageDialog(IPrompter& prompter, const QString& text, PromptKind kind);
inline bool MsgWarn(IPrompter& p, const QString& text) {
    return ShowMessageDialog(p, text, PromptKind::Warn);
}
inline bool MsgInfo(IPrompter& p, const QString& text) {
    return ShowMessageDialog(p, text, PromptKind::Info);
}
inline bool MsgErr(IPrompter& p, const QString& text) {
    return ShowMessageDialog(p, text, PromptKind::Err);
}
inline bool MsgConf(IPrompter& p, const QString& text) {
    return ShowMessageDialog(p, text, PromptKind::Conf);
}
