/*
 * Builds the progress panel hidden, with a label and a stop button. ShowProgress, ShowBatch and
 * ShowNotice change its text, and each change resizes the panel and recentres it over the
 * CentreOver target. The panel also watches that target for moves and resizes. A stop click only
 * sets a flag and disables the button until the next ShowProgress(true). takesInput, given to
 * TInputBlocker, decides which events may reach the panel while it is visible.
 */
#include "SendProgressPanel.h"

#include "core/uInputBlocker.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {
QString waitText() {
    return QStringLiteral("正在发送，请稍候...");
}
} // namespace

TSendProgressPanel::TSendProgressPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("pnlSendProgress"));
    setStyleSheet(QStringLiteral("#pnlSendProgress { background: #fff8d0; border: 1px solid "
                                 "#c8a000; }"));
    lblSendProgress = new QLabel(waitText(), this);
    lblSendProgress->setObjectName(QStringLiteral("lblSendProgress"));
    lblSendProgress->setAlignment(Qt::AlignCenter);
    btnStopSend = new QPushButton(QStringLiteral("停止发送"), this);
    btnStopSend->setObjectName(QStringLiteral("btnStopSend"));
    // A key meant for the blocked window must not stop a send.
    btnStopSend->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addWidget(lblSendProgress);
    layout->addWidget(btnStopSend, 0, Qt::AlignHCenter);
    // Only one stop per showing: the button disables itself, and StopRequested() stays true until
    // ShowProgress(true).
    connect(btnStopSend, &QPushButton::clicked, this, [this] {
        m_stopRequested = true;
        btnStopSend->setEnabled(false);
    });
    // Registers takesInput with TInputBlocker as this panel's opening.
    TInputBlocker::AddOpening(
        this, [this](QObject* watched, QEvent* event) { return takesInput(watched, event); });
    hide();
}

bool TSendProgressPanel::takesInput(QObject* watched, QEvent* event) const {
    // A hidden panel lets nothing through.
    if (!isVisible())
        return false;
    if (watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // A widget counts only when it is the panel or inside it.
        return w == this || isAncestorOf(w);
    }
    // A real click reaches the window first, which hands it to the widget.
    if (!watched->isWindowType() || watched != window()->windowHandle())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        // While the panel or a child holds the mouse grab, a release passes even off the panel, so
        // a press on the button still gets its release.
        const QWidget* grabber = QWidget::mouseGrabber();
        if (grabber && (grabber == this || isAncestorOf(grabber)))
            return true;
        const QPointF at = static_cast<QMouseEvent*>(event)->position();
        // Otherwise a click passes only when its window position falls inside the panel.
        return rect().contains(mapFrom(window(), at.toPoint()));
    }
    default:
        return false;
    }
}

void TSendProgressPanel::CentreOver(QWidget* target) {
    // The old target stops sending moves and resizes before the new one is watched. m_target is a
    // QPointer, so a deleted target reads as null and centre() does nothing.
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = target;
    if (m_target)
        m_target->installEventFilter(this);
    centre();
}

void TSendProgressPanel::ShowProgress(bool visible) {
    if (visible) {
        m_stopRequested = false;
        btnStopSend->setEnabled(true);
    }
    // Hiding also restores the first text, so the next showing starts from it.
    setTextCentred(waitText());
    setVisible(visible);
    if (visible) {
        raise();
        // repaint paints at once, where update only schedules a paint.
        repaint();
    }
}

void TSendProgressPanel::ShowBatch(int batch, int batches) {
    // Batch 3 of 10 shows "正在发送，请稍候... 3/10".
    setTextCentred(waitText() + QStringLiteral(" %1/%2").arg(batch).arg(batches));
    repaint();
}

void TSendProgressPanel::ShowNotice(const QString& text) {
    setTextCentred(text);
    repaint();
}

QString TSendProgressPanel::Text() const {
    return lblSendProgress->text();
}

void TSendProgressPanel::setTextCentred(const QString& text) {
    lblSendProgress->setText(text);
    // adjustSize runs first so the centring uses the size of the new text.
    adjustSize();
    centre();
}

bool TSendProgressPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        centre();
    return QFrame::eventFilter(watched, event);
}

void TSendProgressPanel::centre() {
    if (!m_target || !parentWidget())
        return;
    const QPoint topLeft = m_target->mapTo(parentWidget(), QPoint(0, 0));
    // The target's origin is mapped into the parent's coordinates. A target at (10, 40) sized
    // 400×300 with a 200×80 panel puts the panel at (110, 150).
    move(topLeft.x() + (m_target->width() - width()) / 2,
         topLeft.y() + (m_target->height() - height()) / 2);
}
