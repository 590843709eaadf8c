#include "core/uClock.h"
#include "widgets/DateTextEdit.h"
#include "widgets/LinkLabel.h"
#include "widgets/NumberListView.h"
#include "widgets/SendProgressPanel.h"
#include "widgets/VelkImageButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QImage render(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    w.render(&image);
    return image;
}

bool hasColour(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - c.green()) > 24 || qAbs(c.green() - c.blue()) > 24)
                return true;
        }
    return false;
}

// A link label is clicked by the left button released over it only.
TEST(LinkLabel, LeftClickOnly) {
    TLinkLabel link(QStringLiteral("点击查看"));
    link.resize(link.sizeHint());
    link.show();
    int clicks = 0;
    QObject::connect(&link, &TLinkLabel::clicked, [&] { ++clicks; });
    QTest::mouseClick(&link, Qt::RightButton);
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // Pressed, then released outside: no click.
    QTest::mousePress(&link, Qt::LeftButton);
    QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(link.width() + 5, 1));
    EXPECT_EQ(clicks, 1);
}

// A disabled toolbar button shows a grey picture and does not rise under the
// pointer.
TEST(ImageButton, DisabledButtonLooksDisabled) {
    TVelkImageButton button;
    button.SetText(QStringLiteral("帐单查询"));
    button.SetPicture(icons::Draw(icons::Glyph::Bill));
    button.resize(button.sizeHint());
    button.show();
    EXPECT_TRUE(hasColour(render(button)));

    button.setEnabled(false);
    const QImage still = render(button);
    EXPECT_FALSE(hasColour(still));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(render(button), still);
}

TEST(DateTextEdit, EmptyStateAndStoredText) {
    Clock::SetFixed(QDateTime(QDate(2024, 5, 6), QTime(9, 0)));
    TDateTextEdit edit;
    EXPECT_TRUE(edit.IsEmpty());
    EXPECT_EQ(edit.Text(), "");
    EXPECT_EQ(edit.text().trimmed(), "");

    edit.SetText("1980-7-8");
    EXPECT_EQ(edit.date(), QDate(1980, 7, 8));
    EXPECT_EQ(edit.Text(), "1980-7-8"); // untouched: as stored
    edit.setDate(QDate(1980, 7, 9));
    EXPECT_EQ(edit.Text(), "1980-07-09");

    // Picking from the empty state starts at today.
    edit.SetText("");
    edit.show();
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_FALSE(edit.IsEmpty());
    EXPECT_GE(edit.date(), QDate(2024, 5, 6)); // stepped from today, not from the lowest date
    EXPECT_LE(edit.date(), QDate(2025, 5, 6));

    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_TRUE(edit.IsEmpty());
    EXPECT_EQ(edit.Text(), "");
    Clock::SetFixed(std::nullopt);
}

// Select-all of a large list copies every row, in order, CR LF between.
TEST(NumberListView, CopiesWholeSelectedRanges) {
    QStringList lines;
    for (int i = 0; i < 100000; ++i)
        lines << QString::number(13000000000LL + i);
    TNumberListView view;
    view.SetLines(lines);
    view.show();
    view.selectAll();
    EXPECT_EQ(view.SelectedText(), lines.join("\r\n"));

    // Two ranges chosen out of order come back in list order.
    view.clearSelection();
    auto* sel = view.selectionModel();
    sel->select(view.model()->index(7, 0), QItemSelectionModel::Select);
    sel->select(view.model()->index(2, 0), QItemSelectionModel::Select);
    sel->select(view.model()->index(3, 0), QItemSelectionModel::Select);
    EXPECT_EQ(view.SelectedText(), lines[2] + "\r\n" + lines[3] + "\r\n" + lines[7]);
}

// The panel stays centred over the tabs when its text grows.
TEST(SendProgressPanel, StaysCentredAfterTextChanges) {
    QWidget window;
    window.resize(800, 600);
    auto* tabs = new QWidget(&window);
    tabs->setGeometry(100, 50, 600, 500);
    TSendProgressPanel panel(&window);
    panel.CentreOver(tabs);
    window.show();
    auto centred = [&] {
        const QPoint c = panel.geometry().center();
        const QPoint t = tabs->geometry().center();
        return qAbs(c.x() - t.x()) <= 1 && qAbs(c.y() - t.y()) <= 1;
    };
    panel.ShowProgress(true);
    EXPECT_TRUE(centred());
    panel.ShowBatch(123456, 1234567);
    EXPECT_TRUE(centred());
    tabs->setGeometry(0, 0, 400, 300);
    EXPECT_TRUE(centred());
}

} // namespace
