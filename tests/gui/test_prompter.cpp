#include "core/uInputBlocker.h"
#include "core/ui/uQtPrompter.h"
#include "core/ui/uTranslations.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTemporaryDir>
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

namespace {

// Text committed by an input method and drops change an edit without a key
// press; during blocked work they must be dropped like key presses.
TEST(InputBlocker, InputMethodTextAndDropsAreBlocked) {
    QLineEdit edit;
    edit.show();
    auto commit = [&](const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(&edit, &event);
    };
    auto drop = [&](const QString& text) {
        auto* mime = new QMimeData;
        mime->setText(text);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        const bool delivered = QApplication::sendEvent(&edit, &event);
        delete mime;
        return delivered && event.isAccepted();
    };
    {
        TInputBlocker blocked;
        commit(QStringLiteral("你好"));
        EXPECT_EQ(edit.text(), "");
        EXPECT_FALSE(drop(QStringLiteral("dropped")));
        EXPECT_EQ(edit.text(), "");
    }
    commit(QStringLiteral("你好"));
    EXPECT_EQ(edit.text(), QStringLiteral("你好"));
}

// The save dialog adds the default suffix before it asks about overwriting:
// "nums" must meet the existing nums.txt.
TEST(QtPrompter, SaveDialogAsksBeforeReplacingTheFileWithTheDefaultSuffix) {
    QTemporaryDir dir;
    QFile existing(dir.filePath("nums.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();

    TQtPrompter prompter;
    QString asked;
    QTimer::singleShot(100, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        name->setText("nums");
        QTimer::singleShot(100, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = box->text();
                box->button(QMessageBox::No)->click();
            }
            if (auto* still = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                still->reject();
        });
        static_cast<QDialog*>(dlg)->accept();
    });
    const QString chosen =
        prompter.SaveFileName("保存", "文本文件(*.txt)", dir.filePath("x.txt"), "txt");
    EXPECT_TRUE(asked.contains("nums.txt")) << asked.toStdString();
    EXPECT_EQ(chosen, "");
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "old");
}

} // namespace

namespace {

TEST(Translations, QtsOwnDialogTextsAreChinese) {
    ASSERT_TRUE(InstallChineseTranslations(*QCoreApplication::instance()));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "&Save"), "&Save");
    EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Paste"), "&Paste");
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
}

} // namespace
