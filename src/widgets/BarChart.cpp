/*
 * Draws a stacked bar chart from TBarChartData. The same paint routine, given a target size,
 * serves the widget, an image and a PNG file. A bar's height is the sum of its non-negative parts.
 * The value axis runs up to a rounded maximum split into kTicks steps. Every bar owns an equal
 * column of the plot area, and the tooltip hit test reuses those columns. Only the background is
 * drawn until some bar totals more than zero.
 */
#include "BarChart.h"

#include "core/uSafeFile.h"

#include <QBuffer>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// These margins keep room around the plot: on the left for the axis numbers, at the top for the
// title and legend, and at the bottom for the bar labels and XTitle.
constexpr int kLeft = 52;
constexpr int kRight = 12;
constexpr int kTop = 40;
constexpr int kBottom = 40;
constexpr int kTicks = 4;

// Negative parts count as zero, just as paint skips them.
qint64 barTotal(const std::vector<qint64>& parts) {
    qint64 t = 0;
    for (qint64 v : parts)
        t += std::max<qint64>(0, v);
    return t;
}

// 1, 2 or 5 times a power of ten, so that kTicks steps are whole numbers.
qint64 roundUp(qint64 value) {
    // Worked example for 37: perStep is (37+3)/4=10, power becomes 10, and 1×10 fits, so the
    // result is 40 with ticks every 10. For 123: perStep is 31, power is 10, and 5×10 is the first
    // step that fits, so the result is 200 with ticks every 50.
    const qint64 perStep = std::max<qint64>(1, (value + kTicks - 1) / kTicks);
    qint64 power = 1;
    while (power * 10 <= perStep)
        power *= 10;
    for (qint64 m : {1, 2, 5, 10})
        if (m * power >= perStep)
            return m * power * kTicks;
    return perStep * kTicks;
}

} // namespace

TBarChart::TBarChart(QWidget* parent) : QWidget(parent) {
    // paint fills the whole area with the Base colour first, so Qt does not need to clear the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
}

void TBarChart::SetData(const TBarChartData& data) {
    m_data = data;
    update();
}

void TBarChart::Clear() {
    m_data = TBarChartData();
    update();
}

bool TBarChart::HasBars() const {
    return std::any_of(m_data.Values.begin(), m_data.Values.end(),
                       [](const std::vector<qint64>& v) { return barTotal(v) > 0; });
}

qint64 TBarChart::AxisMax() const {
    qint64 m = 0;
    for (const auto& v : m_data.Values)
        m = std::max(m, barTotal(v));
    // The result is 0 only when no bar totals more than zero. paint returns before dividing by it
    // in that case.
    return m > 0 ? roundUp(m) : 0;
}

QRect TBarChart::PlotRect(const QSize& size) const {
    // Each side is at least 1 pixel, so a very small widget still gets a valid, non-empty plot
    // area.
    return QRect(kLeft, kTop, std::max(1, size.width() - kLeft - kRight),
                 std::max(1, size.height() - kTop - kBottom));
}

QRect TBarChart::BarColumn(const QSize& size, int bar) const {
    const QRect plot = PlotRect(size);
    const int n = static_cast<int>(m_data.Values.size());
    if (bar < 0 || bar >= n)
        return QRect();
    // Integer division shares the width without gaps. For a width of 100 and 3 bars, the
    // boundaries fall at 0, 33, 66 and 100, giving widths of 33, 33 and 34.
    const int left = plot.left() + plot.width() * bar / n;
    const int right = plot.left() + plot.width() * (bar + 1) / n;
    return QRect(left, plot.top(), right - left, plot.height());
}

int TBarChart::BarAt(const QPoint& point) const {
    // No bar is hit while the chart shows nothing.
    if (!HasBars())
        return -1;
    for (int i = 0; i < static_cast<int>(m_data.Values.size()); ++i)
        if (BarColumn(size(), i).contains(point))
            return i;
    return -1;
}

QString TBarChart::ToolTipText(int bar) const {
    if (bar < 0 || bar >= static_cast<int>(m_data.Values.size()))
        return QString();
    const std::vector<qint64>& v = m_data.Values[bar];
    // The first line is the bar's Tips entry, or its label when there is none. A stack with no
    // value for this bar shows 0.
    QStringList lines{m_data.Tips.value(bar, m_data.Labels.value(bar))};
    for (int s = 0; s < m_data.Stacks.size(); ++s)
        lines << QStringLiteral("%1：%2%3")
                     .arg(m_data.Stacks[s])
                     .arg(s < static_cast<int>(v.size()) ? v[s] : 0)
                     .arg(m_data.Unit);
    lines << QStringLiteral("合计：%1%2").arg(barTotal(v)).arg(m_data.Unit);
    return lines.join(QLatin1Char('\n'));
}

void TBarChart::paint(QPainter& p, const QSize& size) const {
    p.fillRect(QRect(QPoint(0, 0), size), palette().color(QPalette::Base));
    if (!HasBars())
        return;
    const QRect plot = PlotRect(size);
    const qint64 top = AxisMax();
    const QColor ink = palette().color(QPalette::Text);
    const QFontMetrics fm(p.font());

    p.setPen(ink);
    p.drawText(QRect(0, 2, size.width(), fm.height()), Qt::AlignHCenter, m_data.Title);
    // The legend, right-aligned under the title.
    int x = plot.right();
    // The legend is laid out from the last stack leftwards, so the first stack ends up leftmost.
    // Each swatch is 10 pixels wide, followed by a 4 pixel gap before its name. This expects
    // Colors to have an entry for every stack name.
    for (int s = static_cast<int>(m_data.Stacks.size()) - 1; s >= 0; --s) {
        const int w = fm.horizontalAdvance(m_data.Stacks[s]);
        x -= w;
        p.drawText(QPoint(x, 4 + fm.height() + fm.ascent()), m_data.Stacks[s]);
        x -= 14;
        p.fillRect(QRect(x, 4 + fm.height() + 2, 10, 10), m_data.Colors.at(s));
        x -= 10;
    }
    p.drawText(QPoint(4, 4 + fm.height() + fm.ascent()), m_data.YTitle);

    // Value axis with its grid.
    for (int t = 0; t <= kTicks; ++t) {
        // With top 40, the ticks read 0, 10, 20, 30 and 40. The bottom line is drawn in the text
        // colour as the baseline, and the other lines use the Mid colour as grid.
        const int y = plot.bottom() - plot.height() * t / kTicks;
        p.setPen(t == 0 ? ink : palette().color(QPalette::Mid));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(ink);
        p.drawText(QRect(0, y - fm.height() / 2, kLeft - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(top * t / kTicks));
    }
    p.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());

    // Bars; a label is skipped where it would run into the one before.
    int lastLabelRight = -1;
    for (int i = 0; i < static_cast<int>(m_data.Values.size()); ++i) {
        const QRect col = BarColumn(size, i);
        // A fifth of the column is left on each side, so a 50 pixel column gives a 30 pixel bar.
        const int gap = std::max(1, col.width() / 5);
        const int left = col.left() + gap;
        const int width = std::max(1, col.width() - 2 * gap);
        qint64 below = 0;
        const std::vector<qint64>& parts = m_data.Values[i];
        // Parts without a colour are not drawn. Heights come from the running sum: with top 40 and
        // a 200 pixel plot, parts 10 and 20 fill 0–50 and 50–150 pixels above the bottom.
        for (size_t s = 0; s < parts.size() && s < m_data.Colors.size(); ++s) {
            const qint64 v = std::max<qint64>(0, parts[s]);
            if (v == 0)
                continue;
            const int y0 = plot.bottom() - static_cast<int>(plot.height() * below / top);
            below += v;
            const int y1 = plot.bottom() - static_cast<int>(plot.height() * below / top);
            p.fillRect(QRect(left, y1, width, y0 - y1), m_data.Colors[s]);
        }
        const QString label = m_data.Labels.value(i);
        const int w = fm.horizontalAdvance(label);
        const int lx = col.center().x() - w / 2;
        // A label is drawn only if it starts more than 2 pixels after the right edge of the last
        // label drawn. Skipped labels do not move that edge.
        if (lx > lastLabelRight + 2) {
            p.setPen(ink);
            p.drawText(QPoint(lx, plot.bottom() + 4 + fm.ascent()), label);
            lastLabelRight = lx + w;
        }
    }
    p.drawText(QRect(plot.left(), plot.bottom() + 6 + fm.height(), plot.width(), fm.height()),
               Qt::AlignHCenter, m_data.XTitle);
}

QImage TBarChart::Render(const QSize& size) const {
    // The image starts uncleared, but paint fills it with the background first. The widget's font
    // is copied so that the text measures the same as on screen.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setFont(font());
    paint(p, size);
    return image;
}

bool TBarChart::SavePng(const QString& path, QString* error) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The chart is rendered at the widget's current size and encoded into memory. Only after
    // encoding succeeds is the file written, through safefile::WriteFile.
    if (!Render(size()).save(&buffer, "PNG")) {
        *error = QStringLiteral("无法生成图片。");
        return false;
    }
    return safefile::WriteFile(path, bytes, error);
}

void TBarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, size());
}

bool TBarChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int bar = BarAt(help->pos());
        // Passing the column as the tooltip's rectangle makes Qt hide the tip once the mouse
        // leaves that bar.
        if (bar >= 0)
            QToolTip::showText(help->globalPos(), ToolTipText(bar), this, BarColumn(size(), bar));
        else
            QToolTip::hideText();
        // Every tooltip event is consumed here, whether or not a bar was hit.
        return true;
    }
    return QWidget::event(event);
}
