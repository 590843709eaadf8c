#include "core/uInputBlocker.h"
#include "core/ui/uQtPrompter.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A message box shown while input is blocked (during a send) must still take
// its answer; otherwise the program hangs on it.
TEST(QtPrompter, MessageBoxesAnswerWhileInputIsBlocked) {
    TInputBlocker blocked;
    TQtPrompter prompter;
    bool answered = false;
    bool forced = false;
    QTimer::singleShot(50, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_TRUE(box);
        QTest::keyClick(box, Qt::Key_Return);
        answered = true;
    });
    // A safety net so a regression fails instead of hanging.
    QTimer::singleShot(3000, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            forced = true;
            box->hide();
        }
    });
    EXPECT_TRUE(prompter.Message(PromptKind::Conf, "确认", "确认要退出系统吗？"));
    EXPECT_TRUE(answered);
    EXPECT_FALSE(forced);

    // Outside the message box, input stays blocked.
    QLineEdit edit;
    edit.show();
    QTest::keyClicks(&edit, "abc");
    EXPECT_EQ(edit.text(), "");
    {
        TInputBlocker::Pause pause;
        QTest::keyClicks(&edit, "abc");
    }
    EXPECT_EQ(edit.text(), "abc");
}

} // namespace
