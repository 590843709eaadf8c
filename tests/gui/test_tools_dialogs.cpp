/*
 * Tests the tool dialogs and pages: the phrase library and its tree, the settings dialog's checks
 * and saving, the mobile-number location lookup against the simulator, and the lucky-draw page.
 * Most tests start the main window from GuiFixture and answer messages, inputs, file names and
 * modal runs through the fixture's prompter or a replaced RunModal. LuckDrawTest instead builds
 * the draw page alone over TMessageBoxes wrapping its own prompter. The timer of a running draw is
 * then reached through the page's children.
 */
#include "GuiFixture.h"
#include "sending/ui/uFrameSendSms.h"
#include "tools/uSmsNotes.h"
#include "tools/ui/uDialogQueryMobileCode.h"
#include "tools/ui/uDialogSetting.h"
#include "tools/ui/uDialogSmsNote.h"
#include "tools/ui/uDialogSmsNotes.h"
#include "tools/ui/uFrameLuckDraw.h"
#include "widgets/NumberListView.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

namespace {

// The helpers read the tree by position. Top-level item 0 is the sent node, item 1 holds the
// groups, and its children are the groups in order. listed returns the note of every model row.
class ToolsDialogTest : public GuiFixture {
protected:
    QTreeWidgetItem* sentNode(TDlgSmsNotes& d) { return d.treeSmsTypes->topLevelItem(0); }
    QTreeWidgetItem* groupsNode(TDlgSmsNotes& d) { return d.treeSmsTypes->topLevelItem(1); }
    QTreeWidgetItem* group(TDlgSmsNotes& d, int i) { return groupsNode(d)->child(i); }
    QStringList listed(TDlgSmsNotes& d) {
        QStringList out;
        for (int i = 0; i < d.Model()->rowCount(); ++i)
            out << d.Model()->NoteAt(i);
        return out;
    }
};

// InputAnswers supplies the name asked for by btnAddTypeClick. The new group becomes current, so
// notes can be added, but edit stays off while the group is empty.
TEST_F(ToolsDialogTest, PhraseLibraryButtonsFollowTheNode) {
    auto main = startMain();
    TDlgSmsNotes& d = *main->DlgSmsNotes;
    prompter.InputAnswers = {QString("问候")};
    d.show();
    d.btnAddTypeClick();
    ASSERT_EQ(groupsNode(d)->childCount(), 1);
    EXPECT_EQ(d.treeSmsTypes->currentItem(), group(d, 0));
    EXPECT_TRUE(d.btnAddNote->isEnabled());
    EXPECT_FALSE(d.btnEditNote->isEnabled()); // an empty group

    // On either fixed top node, all three note buttons are off, and editing or deleting a group
    // warns. Passing true, as a double click does, makes the edit return silently.
    for (QTreeWidgetItem* node : {sentNode(d), groupsNode(d)}) {
        SCOPED_TRACE(node->text(0).toStdString());
        d.treeSmsTypes->setCurrentItem(node);
        EXPECT_FALSE(d.btnAddNote->isEnabled());
        EXPECT_FALSE(d.btnEditNote->isEnabled());
        EXPECT_FALSE(d.btnDeleteNote->isEnabled());
        prompter.Shown.clear();
        d.btnEditTypeClick();
        d.btnDeleteTypeClick();
        EXPECT_EQ(prompter.Texts(), QStringList({"请选择要修改的分组！", "请选择要删除的分组！"}));
        prompter.Shown.clear();
        d.btnEditTypeClick(true); // a double click says nothing
        EXPECT_TRUE(prompter.Shown.empty());
    }
}

TEST_F(ToolsDialogTest, PhrasesAreAddedEditedAndPickedIntoTheSendPage) {
    auto main = startMain();
    TDlgSmsNotes& d = *main->DlgSmsNotes;
    const QString stored = "第一行\r\n第二行";
    // The editor is answered: the text it was given, or a new one.
    QString typed;
    // The note editor is accepted, with typed set into it when typed is not null. The phrase
    // library itself, run when the send page asks for it, picks the first group's current note and
    // returns its own result. Any other dialog is rejected.
    main->RunModal = [&](QDialog& dlg) {
        if (auto* note = qobject_cast<TDlgSmsNote*>(&dlg)) {
            if (!typed.isNull())
                note->edtNote->setPlainText(typed);
            return int(QDialog::Accepted);
        }
        if (&dlg == &d) {
            d.show();
            d.treeSmsTypes->setCurrentItem(group(d, 0));
            d.btnSelectClick();
            return d.result();
        }
        return int(QDialog::Rejected);
    };
    // The group and note are stored directly, before the dialog is shown. The list then holds the
    // exact stored text with "\r\n", while the memo shows it with "\n".
    const auto id = smsnotes::AddType(*dm, "问候");
    ASSERT_TRUE(id);
    ASSERT_TRUE(smsnotes::AddNote(*dm, *id, stored));
    d.show();
    d.treeSmsTypes->setCurrentItem(group(d, 0));
    EXPECT_EQ(listed(d), QStringList(stored));
    EXPECT_EQ(d.memSmsNote->toPlainText(), "第一行\n第二行");

    // Saved unchanged: the stored text stays exactly as it was.
    d.btnEditNoteClick();
    EXPECT_EQ(column("select SmsNote from SmsNotes"), QStringList(stored));
    typed = "新的'短语";
    // The new phrase, with its apostrophe, is appended as the second row and becomes the current
    // row.
    d.btnAddNoteClick();
    EXPECT_EQ(listed(d), QStringList({stored, "新的'短语"}));
    EXPECT_EQ(d.DBGridEh1->currentIndex().row(), 1);
    d.hide();

    // "插入短语" replaces the message with the picked phrase.
    main->FrmSendSms->edtSmsNoteNormal->setPlainText("旧内容");
    // The insert button runs the library through RunModal. ShowSelected reports true, and the
    // message is replaced as a whole by the picked phrase with "\n" line ends.
    main->FrmSendSms->btnInsertShortSmsNoteNormal->click();
    EXPECT_TRUE(d.ShowSelected());
    EXPECT_EQ(main->FrmSendSms->edtSmsNoteNormal->toPlainText(), "第一行\n第二行");

    // Opened again: no list of the earlier node is left.
    d.hide();
    // Hiding and showing again resets the dialog: the model is emptied and no tree item is
    // current.
    d.show();
    EXPECT_EQ(d.Model()->rowCount(), 0);
    EXPECT_EQ(d.treeSmsTypes->currentItem(), nullptr);
}

TEST_F(ToolsDialogTest, SettingsLoadValidateAndSave) {
    auto main = startMain();
    TDlgSetting& d = *main->DlgSetting;
    d.show();
    // On first showing, both boxes are off and the days field reads 30.
    EXPECT_FALSE(d.chkBackupDatabaseExit->isChecked());
    EXPECT_FALSE(d.chkAutoDeleteRecords->isChecked());
    EXPECT_EQ(d.edtRecordSaveDays->text(), "30");

    // Each case gives the days text, the confirmation answer, the expected messages and whether OK
    // closed the dialog. 0, empty and an eleven-digit value are refused. 29 asks for confirmation
    // and closes only when it is given. 30 closes with no question.
    struct Case {
        const char* days;
        bool confirm;
        QStringList shown;
        bool closed;
    } cases[] = {
        {"0", false, {"历史记录保存天数无效！"}, false},
        {"", false, {"历史记录保存天数无效！"}, false},
        {"99999999999", false, {"历史记录保存天数无效！"}, false},
        {"29", false, {"确认历史记录只保留29天？"}, false},
        {"29", true, {"确认历史记录只保留29天？"}, true},
        {"30", false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        // A round that closed the dialog hid it, so each round shows it again and checks
        // auto-delete.
        d.show();
        d.chkAutoDeleteRecords->setChecked(true);
        d.edtRecordSaveDays->setText(c.days);
        prompter.Shown.clear();
        prompter.ConfAnswers = {c.confirm};
        d.btnOk->click();
        EXPECT_EQ(prompter.Texts(), c.shown);
        EXPECT_EQ(!d.isVisible(), c.closed);
        if (c.closed) {
            // The stored value matches the typed text exactly, for example "29".
            EXPECT_EQ(dm->GetSystemParamStr("RecordSaveDays", ""), c.days);
        }
    }
    EXPECT_EQ(dm->GetSystemParamStr("AutoDeleteRecords", ""), "1");

    // Cancel stores nothing; the next showing reloads.
    d.show();
    d.chkMinTrayIcon->setChecked(true);
    // Cancel stores nothing, and the next show reloads from the database, so the checked tray box
    // is undone.
    d.btnCancel->click();
    d.show();
    EXPECT_FALSE(d.chkMinTrayIcon->isChecked());

    // A failed save keeps the dialog open with the reason.
    ASSERT_TRUE(dm->UniConnection1.exec(
        "create trigger refuse before update on SystemParams "
        "begin select raise(abort, 'read-only'); end"));
    // The trigger aborts any update of SystemParams, so the save fails. The dialog stays open,
    // exactly one error starting with "保存失败>>" is shown, and the stored flag stays "1".
    d.chkAutoDeleteRecords->setChecked(false);
    prompter.Shown.clear();
    d.btnOk->click();
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_TRUE(prompter.Shown[0].Text.startsWith("保存失败>>"));
    EXPECT_EQ(dm->GetSystemParamStr("AutoDeleteRecords", ""), "1");
}

TEST_F(ToolsDialogTest, LocationLookup) {
    auto main = startMain();
    TDlgQueryMobileCode& d = *main->DlgQueryMobileCode;
    d.show();
    const qsizetype before = sim.Log().size();
    // Letters are dropped as they are typed. The nine-digit rest is refused locally, and the
    // unchanged log size shows no request reached the simulator.
    QTest::keyClicks(d.edtMobileNumber, "139a0571x00");
    EXPECT_EQ(d.edtMobileNumber->text(), "139057100");
    d.suiButton1->click();
    EXPECT_EQ(prompter.Texts(), QStringList("无效的手机号码！"));
    EXPECT_EQ(sim.Log().size(), before);

    d.edtMobileNumber->setText("13905710000");
    d.suiButton1->click();
    EXPECT_EQ(d.edtProvince->text(), "浙江");
    EXPECT_EQ(d.edtCity->text(), "杭州");
    EXPECT_EQ(d.edtSp->text(), "中国移动");
    // A lookup fills province, city and carrier, and any edit of the number clears them.
    QTest::keyClick(d.edtMobileNumber, Qt::Key_Backspace);
    EXPECT_EQ(d.edtProvince->text(), "");
    EXPECT_EQ(d.edtSp->text(), "");

    prompter.Shown.clear();
    // The simulator is made to reply with only province and city. The city is still filled, yet
    // the lookup reports "查询失败！".
    ASSERT_FALSE(sim.AdminPost("/admin/fault", R"({"op":"location","action":"body",)"
                                               R"("body":"{\"data\":{\"province\":\"浙江\",)"
                                               R"(\"city\":\"杭州\"}}"})")
                     .isNull());
    d.edtMobileNumber->setText("13905710000");
    d.suiButton1->click();
    EXPECT_EQ(d.edtCity->text(), "杭州");
    EXPECT_EQ(prompter.Texts(), QStringList("查询失败！"));
}

} // namespace

namespace {

class LuckDrawTest : public ::testing::Test {
protected:
    ScriptedPrompter prompter;
    // boxes is declared after prompter and is built on it, so this order must stay.
    TMessageBoxes boxes{prompter};
};

TEST_F(LuckDrawTest, ChecksRollAndDraw) {
    TFrmLuckDraw page(boxes);
    page.show();
    EXPECT_FALSE(page.pnlDone->isVisible());
    page.btnDoClick();
    EXPECT_EQ(prompter.Texts(), QStringList("请导入要抽奖的手机号码！"));

    QStringList numbers;
    for (int i = 0; i < 10; ++i)
        numbers << QString::number(13800000000LL + i);
    // The importer receives the box's current lines and appends ten numbers plus a padded copy of
    // the first. The box shows 11 lines, but the count check below sees only ten distinct numbers.
    page.SetImporter([&](const QStringList& current) {
        return std::optional<QStringList>(current + numbers + QStringList{" 13800000000 "});
    });
    page.btnImportNumbers->click();
    EXPECT_EQ(page.edtNumbers->LineCount(), 11);

    struct Case {
        const char* count;
        const char* message;
    } refused[] = {
        {"0", "请设定中奖号码个数！"},
        {"", "请设定中奖号码个数！"},
        {"10", "中奖号码个数必须小于导入的号码个数！"}, // ten distinct numbers
    };
    // Each refused count shows one message and leaves no roll running, with the start button still
    // visible.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.count);
        prompter.Shown.clear();
        page.edtCount->setText(c.count);
        page.btnDoClick();
        EXPECT_EQ(prompter.Texts(), QStringList(c.message));
        EXPECT_FALSE(page.Running());
        EXPECT_TRUE(page.btnDo->isVisible());
    }

    // Nine of ten distinct numbers is allowed. The roll disables the count and shows Stop.
    // Stopping gives nine distinct winners from the imported list, joined by commas and shown
    // whole in edtResult.
    page.edtCount->setText("9");
    page.btnDoClick();
    EXPECT_TRUE(page.Running());
    EXPECT_TRUE(page.btnStop->isVisible());
    EXPECT_FALSE(page.edtCount->isEnabled());
    EXPECT_EQ(page.lblStatus->text(), "抽奖进行中...");
    QTest::qWait(60);
    page.btnStop->click();
    EXPECT_FALSE(page.Running());
    EXPECT_EQ(page.lblStatus->text(), "抽奖结束");
    const QStringList winners = page.Result().split(',');
    EXPECT_EQ(winners.size(), 9);
    EXPECT_EQ(QSet<QString>(winners.begin(), winners.end()).size(), 9);
    for (const QString& w : winners)
        EXPECT_TRUE(numbers.contains(w)) << w.toStdString();
    EXPECT_EQ(page.edtResult->text(), page.Result());

    // Saved through the save dialog, which adds the suffix.
    QTemporaryDir dir;
    // The prompter answers with a name that has no suffix, and the save adds ".txt". The file
    // holds the result followed by "\r\n".
    prompter.FileAnswers = {dir.filePath("winners")};
    page.btnSaveClick();
    EXPECT_EQ(prompter.LastSuffix, "txt");
    QFile saved(dir.filePath("winners.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), page.Result().toUtf8() + "\r\n");

    prompter.Shown.clear();
    // A path inside a folder that does not exist makes the save fail with one "保存失败>>" message.
    prompter.FileAnswers = {dir.filePath("missing/winners.txt")};
    page.btnSaveClick();
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_TRUE(prompter.Shown[0].Text.startsWith("保存失败>>"));
}

// A result longer than a line holds is kept whole; the box shows whole
// numbers from its start.
TEST_F(LuckDrawTest, LongResultsAreKeptWhole) {
    TFrmLuckDraw page(boxes);
    QStringList numbers;
    for (int i = 0; i < 5000; ++i)
        numbers << QString::number(13800000000LL + i);
    page.edtNumbers->SetLines(numbers);
    // 4000 winners of 11 digits joined by commas make 4000×11+3999 = 47999 characters, above the
    // 32767 the box may show. So the box shows a prefix that ends at a whole number.
    page.edtCount->setText("4000");
    page.btnDoClick();
    page.btnStopClick();
    EXPECT_EQ(page.Result().split(',').size(), 4000);
    const QString shown = page.edtResult->text();
    EXPECT_LE(shown.size(), 32767);
    EXPECT_TRUE(page.Result().startsWith(shown + ","));
}

// Closing the page while the numbers roll ends the roll with it.
TEST_F(LuckDrawTest, ClosingDuringARollStopsIt) {
    auto page = std::make_unique<TFrmLuckDraw>(boxes);
    page->edtNumbers->SetLines({"13800000001", "13800000002", "13800000003"});
    page->edtCount->setText("1");
    page->show();
    page->btnDoClick();
    ASSERT_TRUE(page->Running());
    // QPointer becomes null when the roll timer, a child of the page, is deleted along with the
    // page. The 50 ms wait then runs the event loop after the page is gone, when a surviving timer
    // would fire.
    QPointer<QTimer> roll = page->findChild<QTimer*>();
    ASSERT_TRUE(roll && roll->isActive());
    page.reset();
    EXPECT_TRUE(roll.isNull()); // nothing of the draw keeps running
    QTest::qWait(50);
}

} // namespace
