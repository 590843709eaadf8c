#pragma once
// Borderless window shown while an unreadable database is rebuilt.

#include "core/uDataModule.h"

#include <QWidget>

class QLabel;

class TFormUpdate : public QWidget, public IRebuildProgress {
    Q_OBJECT
public:
    explicit TFormUpdate(QWidget* parent = nullptr);

    void Show() override;
    void SetPrompt(const QString& text) override;
    void Close() override;

    QLabel* Label1;
    QLabel* lblPrompt;
};
