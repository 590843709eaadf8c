#include "SendProgressPanel.h"

#include <QEvent>

namespace {
QString waitText() {
    return QStringLiteral("正在发送，请稍候...");
}
} // namespace

TSendProgressPanel::TSendProgressPanel(QWidget* parent) : QLabel(waitText(), parent) {
    setObjectName(QStringLiteral("pnlSendProgress"));
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background: #fff8d0; border: 1px solid #c8a000; padding: 16px;"));
    hide();
}

void TSendProgressPanel::CentreOver(QWidget* target) {
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = target;
    if (m_target)
        m_target->installEventFilter(this);
    centre();
}

void TSendProgressPanel::ShowProgress(bool visible) {
    setTextCentred(waitText());
    setVisible(visible);
    if (visible) {
        raise();
        repaint();
    }
}

void TSendProgressPanel::ShowBatch(int batch, int batches) {
    setTextCentred(waitText() + QStringLiteral(" %1/%2").arg(batch).arg(batches));
    repaint();
}

void TSendProgressPanel::setTextCentred(const QString& text) {
    setText(text);
    adjustSize();
    centre();
}

bool TSendProgressPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        centre();
    return QLabel::eventFilter(watched, event);
}

void TSendProgressPanel::centre() {
    if (!m_target || !parentWidget())
        return;
    const QPoint topLeft = m_target->mapTo(parentWidget(), QPoint(0, 0));
    move(topLeft.x() + (m_target->width() - width()) / 2,
         topLeft.y() + (m_target->height() - height()) / 2);
}
