/*
 * Maps each prompt kind to its fixed caption and routes every message through IPrompter::Message;
 * WithReason adds a line only for a non-empty reason.
 */
#include "uPrompter.h"

QString PromptCaption(PromptKind kind) {
    switch (kind) {
    case PromptKind::Warn:
        return QStringLiteral("警告");
    case PromptKind::Info:
        return QStringLiteral("提示");
    case PromptKind::Err:
        return QStringLiteral("错误");
    case PromptKind::Conf:
        return QStringLiteral("确认");
    }
    // Reached only by a value outside the four kinds.
    return QString();
}

bool ShowMessageDialog(IPrompter& prompter, const QString& text, PromptKind kind) {
    return prompter.Message(kind, PromptCaption(kind), text);
}

QString WithReason(const QString& text, const QString& reason) {
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}
