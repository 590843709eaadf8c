#pragma once
// The prompter the running program uses: modal Qt dialogs with the program's
// captions and Chinese buttons.

#include "core/uPrompter.h"

class QWidget;

class TQtPrompter : public IPrompter {
public:
    explicit TQtPrompter(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }

    bool Message(PromptKind kind, const QString& caption, const QString& text) override;
    QString OpenFileName(const QString& title, const QString& filter, const QString& dir) override;
    QString SaveFileName(const QString& title, const QString& filter, const QString& suggested,
                         const QString& defaultSuffix) override;
    std::optional<QString> InputText(const QString& caption, const QString& label,
                                     const QString& initial) override;

private:
    QWidget* m_parent;
};
