#pragma once
// A stacked bar chart drawn with QPainter: one bar per category, its parts
// stacked bottom up, a value axis with round steps, the categories' labels
// under the bars, a legend, and the exact figures of a bar as its tooltip.
// A chart with no value above zero draws nothing at all.

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <vector>

struct TBarChartData {
    QString Title;
    QString XTitle;                          // under the labels
    QString YTitle;                          // over the value axis
    QStringList Stacks;                      // names of the parts, bottom first
    std::vector<QColor> Colors;              // one per part
    QStringList Labels;                      // one per bar
    QStringList Tips;                        // the heading of each bar's tooltip
    std::vector<std::vector<qint64>> Values; // [bar][part]
    QString Unit = QStringLiteral("条");
};

class TBarChart : public QWidget {
    Q_OBJECT
public:
    explicit TBarChart(QWidget* parent = nullptr);

    void SetData(const TBarChartData& data);
    void Clear();
    const TBarChartData& Data() const { return m_data; }
    // Whether any bar has a value above zero.
    bool HasBars() const;

    // The chart as the widget paints it at size.
    QImage Render(const QSize& size) const;
    // The chart at the widget's size as a PNG at path, through the safe file
    // write; false with the reason in error.
    bool SavePng(const QString& path, QString* error) const;

    // Geometry at a size: the plot area, and the column a bar stands in.
    QRect PlotRect(const QSize& size) const;
    QRect BarColumn(const QSize& size, int bar) const;
    // The top of the value axis (a round figure at or above the highest bar).
    qint64 AxisMax() const;
    // The bar under point of the widget, -1 when none.
    int BarAt(const QPoint& point) const;
    QString ToolTipText(int bar) const;

    QSize sizeHint() const override { return {420, 260}; }
    QSize minimumSizeHint() const override { return {200, 140}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void paint(QPainter& p, const QSize& size) const;

    TBarChartData m_data;
};
