#pragma once
// The "正在发送，请稍候..." panel of the send workflows: shown over the send
// tabs and kept centred on them, also after its text changes size. Its
// "停止发送" button takes clicks while the rest of the window is blocked; the
// send stops before its next request (a batch under way is answered first).

#include <QFrame>
#include <QPointer>

class QLabel;
class QPushButton;

class TSendProgressPanel : public QFrame {
    Q_OBJECT
public:
    explicit TSendProgressPanel(QWidget* parent);

    // The widget to stay centred over (the send tabs).
    void CentreOver(QWidget* target);
    // Shows or hides the panel with its first text; showing clears a stop.
    void ShowProgress(bool visible);
    // "正在发送，请稍候... k/n".
    void ShowBatch(int batch, int batches);
    // Another text in place of the progress, e.g. while the book's server is away.
    void ShowNotice(const QString& text);
    QString Text() const;
    // "停止发送" was clicked since the panel was shown.
    bool StopRequested() const { return m_stopRequested; }

    QLabel* lblSendProgress;
    QPushButton* btnStopSend;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTextCentred(const QString& text);
    void centre();
    bool takesInput(QObject* watched, QEvent* event) const;

    QPointer<QWidget> m_target;
    bool m_stopRequested = false;
};
