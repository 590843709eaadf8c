#pragma once
// What the operator sees when the database server cannot be reached or the
// connection to it went away: the reason, 重试 and a way out.

#include "core/uPrompter.h"

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class TDataModule1;

class TDlgConnection : public QDialog {
    Q_OBJECT
public:
    // probe runs off the screen's thread (see RunWhileWaiting) and gives the
    // reason when the server still does not answer; then finish, on the
    // screen's thread, completes the work (may be empty). The dialog closes
    // with Accepted when both succeeded.
    using TProbe = std::function<bool(QString* reason)>;
    TDlgConnection(const QString& text, const QString& cancelText, TProbe probe, TProbe finish,
                   QWidget* parent = nullptr);

    QLabel* lblText;
    QLabel* lblState;
    QProgressBar* barBusy;
    QPushButton* btnRetry;
    QPushButton* btnCancel;

    // One attempt; on failure the dialog stays open showing the new reason.
    void Retry();
    int Attempts() const { return m_attempts; }

    void reject() override;

private:
    TProbe m_probe;
    TProbe m_finish;
    bool m_busy = false;
    int m_attempts = 0;
};

// Passes every prompt on to inner; an error or a warning shown while the
// server connection is lost becomes the offer to reconnect instead, so that
// every screen that reports a failed operation also offers the retry.
class TConnectionPrompter : public IPrompter {
public:
    TConnectionPrompter(IPrompter& inner, TDataModule1& dm) : m_inner(inner), m_dm(dm) {}

    // Tests answer the dialog here; empty: exec().
    std::function<int(QDialog&)> RunModal;

    bool Message(PromptKind kind, const QString& caption, const QString& text) override;
    QString OpenFileName(const QString& title, const QString& filter, const QString& dir) override {
        return m_inner.OpenFileName(title, filter, dir);
    }
    QString SaveFileName(const QString& title, const QString& filter, const QString& suggested,
                         const QString& defaultSuffix) override {
        return m_inner.SaveFileName(title, filter, suggested, defaultSuffix);
    }
    std::optional<QString> InputText(const QString& caption, const QString& label,
                                     const QString& initial) override {
        return m_inner.InputText(caption, label, initial);
    }

    // The dialog and, after a reconnect, the word that it worked. True when
    // the connection is back.
    bool OfferReconnect(const QString& failure);

private:
    IPrompter& m_inner;
    TDataModule1& m_dm;
    bool m_offering = false;
};

// The text shown when a reconnect succeeded.
QString ReconnectedText();
