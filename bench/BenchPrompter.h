#pragma once
// A prompter that answers every message with OK and every chooser with
// "cancel", for screens built in benchmarks.

#include "core/uPrompter.h"

class TQuietPrompter : public IPrompter {
public:
    bool Message(PromptKind, const QString&, const QString&) override { return true; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    std::optional<QString> InputText(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
};
