// The sums tab's chart and reconciliation: the chart drawn to an image and
// measured in pixels against the grid's figures, and the gateway's report
// set beside the history through the simulator.

#include "../records/RecordsFixture.h"
#include "GuiFixture.h"
#include "core/uClock.h"
#include "core/uSafeFile.h"
#include "records/uRecordsModel.h"
#include "records/ui/uDialogReconcile.h"
#include "records/ui/uFrameSmsRecords.h"
#include "widgets/BarChart.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>

#include <map>

namespace {

// The height in pixels of each part of a bar, read upwards from the axis
// in the middle of its column: runs of the parts' colours.
std::vector<int> partHeights(const TBarChart& chart, const QImage& image, int bar) {
    const std::vector<QColor>& colors = chart.Data().Colors;
    std::vector<int> heights(colors.size(), 0);
    const int x = chart.BarColumn(image.size(), bar).center().x();
    for (int y = chart.PlotRect(image.size()).bottom(); y >= 0; --y) {
        const QRgb px = image.pixel(x, y) & 0xffffff;
        bool inBar = false;
        for (size_t s = 0; s < colors.size(); ++s)
            if (px == (colors[s].rgb() & 0xffffff)) {
                ++heights[s];
                inBar = true;
            }
        if (!inBar && y < chart.PlotRect(image.size()).bottom() - 1)
            break;
    }
    return heights;
}

int expectedHeight(const TBarChart& chart, const QSize& size, qint64 value) {
    return static_cast<int>(chart.PlotRect(size).height() * value / chart.AxisMax());
}

bool hasInk(const QImage& image, const QRect& area, QRgb background) {
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}

// A chart on its own: every part's height is its figure over the axis'
// top, the labels and the title are drawn, and the tooltip spells out the
// exact figures; with nothing above zero the image stays blank.
TEST(BarChart, PartsAreProportionalLabelledAndBlankWhenEmpty) {
    TBarChart chart;
    TBarChartData data;
    data.Title = "标题";
    data.XTitle = "日期（日）";
    data.YTitle = "计费条数";
    data.Stacks = {"发送成功", "发送失败", "结果未知"};
    data.Colors = {QColor(0x43, 0xa0, 0x47), QColor(0xe5, 0x39, 0x35), QColor(0xff, 0xa0, 0x00)};
    data.Labels = {"1", "2", "3", "4"};
    data.Tips = {"5月1日", "5月2日", "5月3日", "5月4日"};
    data.Values = {{37, 0, 0}, {10, 5, 3}, {0, 0, 0}, {1, 0, 19}};
    chart.SetData(data);
    const QSize size(480, 320);
    const QImage image = chart.Render(size);
    EXPECT_EQ(chart.AxisMax(), 40);
    for (int bar = 0; bar < 4; ++bar) {
        SCOPED_TRACE(bar);
        const std::vector<int> h = partHeights(chart, image, bar);
        for (int s = 0; s < 3; ++s)
            EXPECT_NEAR(h[s], expectedHeight(chart, size, data.Values[bar][s]), 1) << s;
    }
    const QRect plot = chart.PlotRect(size);
    const QRgb background = image.pixel(1, size.height() - 1);
    // Labels under the bars, figures beside the axis, the title above.
    EXPECT_TRUE(hasInk(image,
                       QRect(chart.BarColumn(size, 1).left(), plot.bottom() + 3,
                             chart.BarColumn(size, 1).width(), 14),
                       background));
    EXPECT_TRUE(hasInk(image, QRect(0, plot.top() - 6, plot.left() - 4, 12), background));
    EXPECT_TRUE(hasInk(image, QRect(0, 0, size.width(), 16), background));
    EXPECT_EQ(chart.ToolTipText(1),
              "5月2日\n发送成功：10条\n发送失败：5条\n结果未知：3条\n合计：18条");

    data.Values = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    chart.SetData(data);
    EXPECT_FALSE(chart.HasBars());
    const QImage blank = chart.Render(size);
    EXPECT_FALSE(hasInk(blank, blank.rect(), blank.pixel(0, 0)));
    chart.resize(size);
    EXPECT_EQ(chart.BarAt(QPoint(plot.center())), -1);
}

class SumChartPageTest : public GuiFixture, public RecordsFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        Clock::SetFixed(QDateTime(QDate(2024, 5, 20), QTime(12, 0)));
        main = startMain();
        recordsDm = dm.get();
        fillHistory();
        exec("insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,LastDetailId,SmsCount,"
             "State,Closed) values (1,2,3,3,1,'unknown','1')");
        main->InitUserDatas();
        page = main->FrmSmsRecords;
        main->lblSmsRecordsClick();
        page->resize(900, 500);
        page->cmbMonth->setCurrentIndex(4);
        page->suiTabControl1->setCurrentIndex(tabSums);
    }
    void TearDown() override {
        Clock::SetFixed(std::nullopt);
        main.reset();
        GuiFixture::TearDown();
    }
    // Day -> TotalCount as the grid shows them.
    std::map<QString, qint64> gridTotals() {
        std::map<QString, qint64> out;
        for (int r = 0; r < page->MemTableEh1->rowCount(); ++r)
            out[page->MemTableEh1->Value(r, "SendTime")] =
                page->MemTableEh1->Value(r, "TotalCount").toLongLong();
        return out;
    }

    std::unique_ptr<TFormMain> main;
    TFrmSmsRecords* page = nullptr;
};

// The chart beside the grid measures what the grid says, for the month and
// for the year, and follows a change of user.
TEST_F(SumChartPageTest, ChartBarsFollowTheGridAndTheUser) {
    ASSERT_TRUE(page->SumChart->isVisibleTo(page));
    const QSize size(620, 320);
    auto check = [&](bool byMonth) {
        const TBarChart& chart = *page->SumChart;
        const QImage image = chart.Render(size);
        const auto totals = gridTotals();
        ASSERT_FALSE(totals.empty());
        const QStringList periods = [&] {
            QStringList p;
            for (int i = 0; i < chart.Data().Labels.size(); ++i)
                p << (byMonth ? QString("2024-05-%1").arg(i + 1, 2, 10, QChar('0'))
                              : QString("2024-%1").arg(i + 1, 2, 10, QChar('0')));
            return p;
        }();
        for (int bar = 0; bar < periods.size(); ++bar) {
            SCOPED_TRACE(periods[bar].toStdString());
            const auto it = totals.find(periods[bar]);
            const qint64 total = it == totals.end() ? 0 : it->second;
            const std::vector<int> h = partHeights(chart, image, bar);
            EXPECT_NEAR(h[0] + h[1] + h[2], expectedHeight(chart, size, total), 2);
        }
    };
    EXPECT_EQ(page->SumChart->Data().Labels.size(), 31);
    check(true);
    // 10 May: two accepted, one of unknown outcome.
    EXPECT_EQ(page->SumChart->Data().Values[9], (std::vector<qint64>{2, 0, 1}));

    page->optYear->click();
    EXPECT_EQ(page->SumChart->Data().Labels.size(), 12);
    EXPECT_EQ(page->SumChart->Data().Labels[4], "5月");
    check(false);

    // Another user's figures replace these at once; an empty year draws nothing.
    dm->UserId = 2;
    page->InitUserDatas();
    EXPECT_EQ(page->SumChart->Data().Values[4], (std::vector<qint64>{1, 0, 0}));
    dm->UserId = 3;
    page->InitUserDatas();
    EXPECT_FALSE(page->SumChart->HasBars());
    const QImage blank = page->SumChart->Render(size);
    for (int y = 0; y < blank.height(); y += 7)
        for (int x = 0; x < blank.width(); x += 7)
            ASSERT_EQ(blank.pixel(x, y), blank.pixel(0, 0)) << x << "," << y;
}

// "保存图表" writes the chart as a PNG where the operator says; with no bars
// there is nothing to save.
TEST_F(SumChartPageTest, SaveChartWritesAPng) {
    page->SumChart->resize(500, 300);
    prompter.FileAnswers.push_back(home.File("chart"));
    page->btnSaveChart->click();
    EXPECT_EQ(prompter.LastSuffix, "png");
    const QImage saved(home.File("chart.png"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(500, 300));
    EXPECT_TRUE(prompter.Texts().contains("图表已保存。"))
        << prompter.Texts().join('\n').toStdString();

    // The database file is refused, as every save refuses it.
    prompter.FileAnswers.push_back(dm->DatabasePath());
    page->btnSaveChart->click();
    EXPECT_TRUE(prompter.Texts().last().contains(safefile::DatabaseRefusalText()))
        << prompter.Texts().last().toStdString();

    page->cmbMonth->setCurrentIndex(5);
    page->optMonth->click();
    const int asked = prompter.FileRequests;
    page->btnSaveChart->click();
    EXPECT_EQ(prompter.FileRequests, asked);
    EXPECT_EQ(prompter.Texts().last(), "没有可保存的图表！");
}

// "对账" sets the simulator's report of the month beside the history and
// marks the days that differ.
TEST_F(SumChartPageTest, ReconcileShowsTheMonthDayByDay) {
    for (const auto& [numbers, at] : std::vector<std::pair<QString, QString>>{
             {"13800000001,13800000002,13800000003", "20240510100000"},
             {"13800000001", "20240511090000"},
             {"13800000001,13800000004", "20240520080000"},
             {"13800000005,13800000006", "20240514080000"}})
        ASSERT_EQ(TSmsInterface::SendSmsNormal(0, numbers, "hi", at, false), "")
            << at.toStdString();
    // A month chosen but not yet run is not the one the grid shows.
    page->cmbMonth->setCurrentIndex(6);
    page->btnReconcile->click();
    ASSERT_TRUE(page->DlgReconcile);
    EXPECT_TRUE(page->DlgReconcile->isVisible());
    const QTableWidget* grid = page->DlgReconcile->grdDays;
    QStringList rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << grid->item(r, c)->text();
        cells << (grid->item(r, 0)->font().bold() ? "marked" : "");
        rows << cells.join('|');
    }
    EXPECT_EQ(rows, QStringList(
                        {"2024-05-10|2|3|不一致：记录2条，网关3条，其中结果未知1条|marked",
                         "2024-05-11|1|1|一致|", "2024-05-13|0|-|一致|",
                         "2024-05-14|-|2|不一致：记录中没有（其他程序或坐席发送），网关2条|marked",
                         "2024-05-20|2|2|一致|"}));
    EXPECT_EQ(page->DlgReconcile->lblSummary->text(), "2024年5月：2天不一致（已标出）。");

    // A refused query is told; the comparison is not shown again.
    page->DlgReconcile->hide();
    ASSERT_FALSE(
        sim.AdminPost("/admin/fault", R"({"op":"report","action":"status","status":"110"})")
            .isNull());
    page->btnReconcile->click();
    EXPECT_FALSE(page->DlgReconcile->isVisible());
    EXPECT_TRUE(prompter.Texts().last().startsWith("查询失败>>"))
        << prompter.Texts().last().toStdString();
}

} // namespace
