#pragma once
// The "正在发送，请稍候..." panel of the send workflows: shown over the send
// tabs and kept centred on them, also after its text changes size.

#include <QLabel>
#include <QPointer>

class TSendProgressPanel : public QLabel {
    Q_OBJECT
public:
    explicit TSendProgressPanel(QWidget* parent);

    // The widget to stay centred over (the send tabs).
    void CentreOver(QWidget* target);
    // Shows or hides the panel with its first text.
    void ShowProgress(bool visible);
    // "正在发送，请稍候... k/n".
    void ShowBatch(int batch, int batches);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTextCentred(const QString& text);
    void centre();

    QPointer<QWidget> m_target;
};
