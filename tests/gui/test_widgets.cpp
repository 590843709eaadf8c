/*
 * Widget tests for the link label, the toolbar image button, the date edit, the number list and
 * the send progress panel. Two helpers paint a widget onto an image and test whether any pixel is
 * coloured, which is how "greyed out" is checked. Date tests pin today with Clock::SetFixed and
 * reset it at their end, so stepping and the calendar start from a known day. The date-edit tests
 * drive the widget with real mouse and key events in an active window, as an operator would.
 */
#include "core/uClock.h"
#include "widgets/DateTextEdit.h"
#include "widgets/LinkLabel.h"
#include "widgets/NumberListView.h"
#include "widgets/SendProgressPanel.h"
#include "widgets/VelkImageButton.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fills the image white before painting, so areas the widget leaves transparent count as grey
// rather than as colour.
QImage render(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    w.render(&image);
    return image;
}

// A pixel counts as coloured when red and green, or green and blue, differ by more than 24. For
// example (200,170,170) gives 30 and is coloured, while any grey has equal channels. One such
// pixel is enough.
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
    // The release lands 5 pixels beyond the right edge, so press and release are not both on the
    // label.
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
    // Sending the enter event directly gives the hover state without moving the real pointer. The
    // disabled button must then paint exactly as before.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(render(button), still);
}

TEST(DateTextEdit, EmptyStateAndStoredText) {
    // Fixes today at 2024-05-06 so the empty-state step below has a known start.
    Clock::SetFixed(QDateTime(QDate(2024, 5, 6), QTime(9, 0)));
    TDateTextEdit edit;
    EXPECT_TRUE(edit.IsEmpty());
    EXPECT_EQ(edit.Text(), "");
    EXPECT_EQ(edit.text().trimmed(), "");

    edit.SetText("1980-7-8");
    EXPECT_EQ(edit.date(), QDate(1980, 7, 8));
    // Text() returns stored text as given until the date is changed; after setDate it is
    // zero-padded, as in 1980-07-09.
    EXPECT_EQ(edit.Text(), "1980-7-8"); // untouched: as stored
    edit.setDate(QDate(1980, 7, 9));
    EXPECT_EQ(edit.Text(), "1980-07-09");

    // Picking from the empty state starts at today.
    edit.SetText("");
    edit.show();
    edit.setFocus();
    // Key_Up may step a day, month or year depending on the section, so only the range from today
    // to a year on is checked.
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_FALSE(edit.IsEmpty());
    EXPECT_GE(edit.date(), QDate(2024, 5, 6)); // stepped from today, not from the lowest date
    EXPECT_LE(edit.date(), QDate(2025, 5, 6));

    edit.selectAll();
    // Deleting all text returns the edit to the empty state.
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_TRUE(edit.IsEmpty());
    EXPECT_EQ(edit.Text(), "");
    Clock::SetFixed(std::nullopt);
}

// Accepted forms include separators of -, /, ., 年月日, eight compact digits, full-width digits, the
// month-first slash form and a leap day. Refused are too few or too many digits, impossible dates,
// trailing text, a time and a two-digit year.
TEST(DateTextEdit, ReadsTheWaysPeopleTypeDates) {
    const struct {
        const char* typed;
        QDate date; // invalid: no date
    } cases[] = {
        {"1990-05-12", QDate(1990, 5, 12)},
        {"19900512", QDate(1990, 5, 12)},
        {" 1990-5-2 ", QDate(1990, 5, 2)},
        {"1990/05/12", QDate(1990, 5, 12)},
        {"1990.5.12", QDate(1990, 5, 12)},
        {"1990年5月12日", QDate(1990, 5, 12)},
        {"１９９０－０５－１２", QDate(1990, 5, 12)}, // full-width, from an input method
        {"05/12/1990", QDate(1990, 5, 12)},           // the stored dates' month-first form
        {"2024-02-29", QDate(2024, 2, 29)},
        {"", QDate()},
        {"1990", QDate()},
        {"199005", QDate()},
        {"199005120", QDate()},
        {"2023-02-30", QDate()},
        {"2023-13-01", QDate()},
        {"20230230", QDate()},
        {"abc", QDate()},
        {"1990-05-12x", QDate()},
        {"1990-05-12 10:00", QDate()},
        {"90-05-12", QDate()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<QDate> read = TDateTextEdit::ReadTyped(QString::fromUtf8(c.typed));
        // An empty optional becomes an invalid QDate, so either form of "no date" matches the
        // invalid expectations.
        EXPECT_EQ(read.value_or(QDate()), c.date);
    }
}

// Clicked into, typed and left with Tab, as an operator does: a real date is
// taken and shown as stored; anything else stays as typed, marked, and is
// never read as another date.
TEST(DateTextEdit, TypedThenTabbedAway) {
    Clock::SetFixed(QDateTime(QDate(2024, 5, 6), QTime(9, 0)));
    QWidget window;
    auto* edit = new TDateTextEdit(&window);
    // The line edit gives Tab somewhere to move focus, which is when the edit judges its text.
    auto* next = new QLineEdit(&window);
    edit->setGeometry(10, 10, 220, 26);
    next->setGeometry(10, 50, 220, 26);
    window.show();
    // Focus and key events need an active window, so the test stops if it never activates.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const struct {
        const char* loaded;
        bool backspace; // once, after the click
        const char* typed;
        const char* shown;
        bool valid;
        const char* stored; // what Text() gives
    } cases[] = {
        {"", false, "1990-05-12", "1990-05-12", true, "1990-05-12"},
        {"", false, "19900512", "1990-05-12", true, "1990-05-12"},
        {"", false, "1990/5/12", "1990-05-12", true, "1990-05-12"},
        {"", true, "1990", "1990", false, "1990"},
        {"2024-05-06", true, "1990", "2024-05-01990", false, "2024-05-01990"},
        {"2024-05-06", true, "7", "2024-05-07", true, "2024-05-07"},
        {"", false, "2023-02-30", "2023-02-30", false, "2023-02-30"},
        {"", false, "abc", "abc", false, "abc"},
        {"", false, "", "", true, ""},
        {"1980-7-8", false, "", "1980-07-08", true, "1980-7-8"}, // untouched: as stored
        {"1899-12-30", false, "", "", true, "1899-12-30"},       // the zero date shows empty
        {"不是日期", false, "", "", true, "不是日期"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.loaded) + " / " + c.typed);
        edit->SetText(QString::fromUtf8(c.loaded));
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() / 2, edit->height() / 2));
        ASSERT_TRUE(edit->hasFocus());
        if (c.backspace)
            QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        QTest::keyClick(edit, Qt::Key_Tab);
        EXPECT_TRUE(next->hasFocus());
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(edit->IsValid(), c.valid);
        EXPECT_EQ(edit->IsMarked(), !c.valid);
        EXPECT_EQ(edit->toolTip().isEmpty(), c.valid);
        EXPECT_EQ(edit->Text(), QString::fromUtf8(c.stored));
        // A date is read only when the text is valid and not empty.
        EXPECT_EQ(edit->date().isValid(), c.valid && !edit->IsEmpty());
    }

    // The mark goes as soon as the text is a date again.
    edit->SetText("");
    QTest::keyClicks(edit, "2023-02-30");
    // CheckInput marks an impossible date even without leaving the field.
    EXPECT_FALSE(edit->CheckInput());
    EXPECT_TRUE(edit->IsMarked());
    edit->selectAll();
    QTest::keyClicks(edit, "2");
    // A lone "2" is still not a date, so the mark stays. Finishing 2023-02-28 clears it while
    // typing, before any Tab.
    EXPECT_TRUE(edit->IsMarked());
    QTest::keyClicks(edit, "023-02-28");
    EXPECT_FALSE(edit->IsMarked());
    EXPECT_EQ(edit->Text(), "2023-02-28");
    Clock::SetFixed(std::nullopt);
}

TEST(DateTextEdit, TheCalendarPicksADate) {
    Clock::SetFixed(QDateTime(QDate(2024, 5, 6), QTime(9, 0)));
    QWidget window;
    auto* edit = new TDateTextEdit(&window);
    edit->setGeometry(10, 10, 220, 26);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->SetText("不是日期");
    edit->setFocus();
    // Alt+Down opens the calendar. Because the text is not a date, it starts at the fixed today.
    QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
    QCalendarWidget* calendar = edit->Calendar();
    ASSERT_TRUE(calendar);
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), QDate(2024, 5, 6)); // from today
    calendar->setSelectedDate(QDate(1990, 5, 12));
    auto* days = calendar->findChild<QTableView*>();
    ASSERT_TRUE(days);
    // Return on the day grid takes the selected date and closes the calendar. Escape closes it and
    // leaves the text unchanged.
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(edit->Text(), "1990-05-12");

    // Opened again, it starts at the date shown.
    edit->ShowCalendar();
    EXPECT_EQ(calendar->selectedDate(), QDate(1990, 5, 12));
    QTest::keyClick(days, Qt::Key_Escape);
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(edit->Text(), "1990-05-12");
    Clock::SetFixed(std::nullopt);
}

// Select-all of a large list copies every row, in order, CR LF between.
TEST(NumberListView, CopiesWholeSelectedRanges) {
    QStringList lines;
    // 100000 numbers check that select-all copies every row, in order, joined by CR LF.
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
    // Rows 7, 2 and 3 are selected in that order, but the copied text is in list order: 2, 3, 7.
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
        // Allows 1 pixel for rounding of the two centres.
        return qAbs(c.x() - t.x()) <= 1 && qAbs(c.y() - t.y()) <= 1;
    };
    panel.ShowProgress(true);
    EXPECT_TRUE(centred());
    panel.ShowBatch(123456, 1234567);
    EXPECT_TRUE(centred());
    // Moving and shrinking the tabs must recentre the panel without another CentreOver call.
    tabs->setGeometry(0, 0, 400, 300);
    EXPECT_TRUE(centred());
}

} // namespace
