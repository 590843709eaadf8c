/*
 * A flat button that paints a picture above an optional caption, shows a raised edge on hover and
 * a sunken one while pressed, and emits clicked() on a left press and release inside it. The
 * setters store the value, then ask for new geometry and a repaint, because both sizeHint and the
 * painting depend on the picture, the text and whether the text shows. icons::Draw paints simple
 * glyphs into square pixmaps of any size.
 */
#include "VelkImageButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QPainterPath>

TVelkImageButton::TVelkImageButton(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // The button never takes the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
}

void TVelkImageButton::SetPicture(const QPixmap& picture) {
    m_picture = picture;
    updateGeometry();
    update();
}

void TVelkImageButton::SetText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

void TVelkImageButton::SetShowText(bool show) {
    m_showText = show;
    updateGeometry();
    update();
}

QSize TVelkImageButton::sizeHint() const {
    const QFontMetrics fm(font());
    const int textWidth = m_showText ? fm.horizontalAdvance(m_text) : 0;
    // The text line counts only when it is shown and not empty: the font height plus a 2-pixel
    // gap.
    const int textHeight = m_showText && !m_text.isEmpty() ? fm.height() + 2 : 0;
    const QSize pic = m_picture.isNull() ? QSize(0, 0) : m_picture.deviceIndependentSize().toSize();
    // This adds 6 pixels of margin on each side and 5 above and below: a 32×32 picture with a
    // 40-pixel caption of height 16 gives 52×60.
    return {qMax(pic.width(), textWidth) + 12, pic.height() + textHeight + 10};
}

void TVelkImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The rectangle is shrunk by one so the lines on the right and bottom edges fall inside the
    // widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    const bool enabled = isEnabled();
    // The edge shows only on an enabled button that is hovered or pressed; otherwise the button
    // stays flat.
    if (enabled && (m_hover || m_pressed)) {
        // Raised: light top-left, dark bottom-right; lowered: the other way round.
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        p.setPen(m_pressed ? dark : light);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(m_pressed ? light : dark);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    // Pressing moves the picture and text one pixel right and down.
    const int shift = m_pressed ? 1 : 0;
    const QFontMetrics fm(font());
    const int textHeight = m_showText && !m_text.isEmpty() ? fm.height() + 2 : 0;
    const QSize pic = m_picture.isNull() ? QSize(0, 0) : m_picture.deviceIndependentSize().toSize();
    // The picture and caption are centred as one block: a height of 60 with the sizes above gives
    // (60 - 32 - 18) / 2 = 5.
    const int top = (height() - pic.height() - textHeight) / 2 + shift;
    if (!m_picture.isNull()) {
        // A disabled button shows its picture greyed, as every other control does.
        QStyleOption opt;
        opt.initFrom(this);
        const QPixmap shown =
            enabled ? m_picture : style()->generatedIconPixmap(QIcon::Disabled, m_picture, &opt);
        p.drawPixmap((width() - pic.width()) / 2 + shift, top, shown);
    }
    if (textHeight) {
        p.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        // The caption sits 2 pixels below the picture, centred across the full width.
        p.drawText(QRect(shift, top + pic.height() + 2, width(), fm.height()), Qt::AlignHCenter,
                   m_text);
    }
}

void TVelkImageButton::enterEvent(QEnterEvent*) {
    // A disabled button never enters the hover state.
    m_hover = isEnabled();
    update();
}

void TVelkImageButton::leaveEvent(QEvent*) {
    m_hover = false;
    // Leaving also drops the press, so a later release finds m_pressed false and emits nothing.
    m_pressed = false;
    update();
}

void TVelkImageButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void TVelkImageButton::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release that ends this button's own left press counts.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    update();
    // A release outside the button still ends the press but emits nothing.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

namespace icons {

// Paints the glyph into a transparent size×size pixmap. All coordinates are fractions of size, so
// the glyph scales with it, and the pen width is size/14, about 2.3 at size 32. A glyph with no
// case gives the blank pixmap.
QPixmap Draw(Glyph glyph, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen pen(QColor(40, 90, 160), s / 14.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (glyph) {
    case Glyph::Login:
        p.setBrush(QColor(120, 170, 230));
        p.drawEllipse(QRectF(s * .34, s * .1, s * .32, s * .32));
        p.drawRoundedRect(QRectF(s * .18, s * .5, s * .64, s * .38), s * .15, s * .15);
        break;
    case Glyph::Bill:
        p.setBrush(QColor(250, 245, 220));
        p.drawRect(QRectF(s * .2, s * .1, s * .6, s * .8));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(s * .3, s * (.28 + i * .15)), QPointF(s * .7, s * (.28 + i * .15)));
        break;
    case Glyph::Balance:
        p.setBrush(QColor(250, 200, 60));
        p.drawEllipse(QRectF(s * .15, s * .15, s * .7, s * .7));
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("¥"));
        break;
    case Glyph::Notes:
        p.setBrush(QColor(200, 230, 200));
        p.drawRoundedRect(QRectF(s * .12, s * .18, s * .76, s * .52), s * .1, s * .1);
        p.drawLine(QPointF(s * .3, s * .7), QPointF(s * .25, s * .88));
        p.drawLine(QPointF(s * .25, s * .88), QPointF(s * .48, s * .7));
        break;
    case Glyph::Settings: {
        p.setBrush(QColor(190, 190, 200));
        // Draws eight teeth at the top, each turned about the centre by a multiple of 45°, then
        // the body disc and the white hub over them.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(s / 2, s / 2);
            p.rotate(i * 45);
            p.drawRect(QRectF(-s * .07, -s * .42, s * .14, s * .18));
            p.restore();
        }
        p.drawEllipse(QRectF(s * .22, s * .22, s * .56, s * .56));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(s * .4, s * .4, s * .2, s * .2));
        break;
    }
    case Glyph::Exit:
        p.setBrush(QColor(230, 120, 110));
        p.drawRect(QRectF(s * .15, s * .12, s * .45, s * .76));
        p.drawLine(QPointF(s * .45, s * .5), QPointF(s * .9, s * .5));
        p.drawLine(QPointF(s * .75, s * .35), QPointF(s * .9, s * .5));
        p.drawLine(QPointF(s * .75, s * .65), QPointF(s * .9, s * .5));
        break;
    case Glyph::Chat: {
        p.setBrush(QColor(90, 170, 240));
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(s * .1, s * .15, s * .8, s * .55), s * .2, s * .2);
        p.drawPath(bubble);
        p.drawLine(QPointF(s * .3, s * .7), QPointF(s * .25, s * .9));
        break;
    }
    case Glyph::Delete:
        // pen is a local copy, so it is set on the painter again after its colour changes.
        pen.setColor(QColor(200, 50, 50));
        p.setPen(pen);
        p.drawLine(QPointF(s * .25, s * .25), QPointF(s * .75, s * .75));
        p.drawLine(QPointF(s * .75, s * .25), QPointF(s * .25, s * .75));
        break;
    }
    return pm;
}

} // namespace icons
