/*
 * Tests the opt-out list dialog against a data module with UserId 1, with answers coming from the
 * fixture's prompter wrapped in TMessageBoxes. The steps cover adding typed numbers with a remark,
 * refusing a bad entry, searching, removing, importing through an injected importer and exporting
 * to a tab-separated file. A second fixture checks that the main window opens this dialog from
 * both the mnuOptOutList action and the btnOptOutList button, counting the calls to its RunModal
 * hook.
 */
#include "GuiFixture.h"
#include "core/ui/uMessageBoxes.h"
#include "sending/uOptOutList.h"
#include "sending/ui/uDlgOptOutList.h"
#include "widgets/VelkImageButton.h"

#include <QAction>
#include <QFile>
#include <QTableWidget>

namespace {

class OptOutDialogTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        dm->UserId = 1;
        dlg = std::make_unique<TDlgOptOutList>(*dm, boxes);
    }
    // Joins columns 0, 1 and 3 of each row, skipping column 2, and sorts the result so the checks
    // do not depend on grid order.
    QStringList rows() {
        QStringList out;
        for (int r = 0; r < dlg->grdList->rowCount(); ++r)
            out << dlg->grdList->item(r, 0)->text() + "|" + dlg->grdList->item(r, 1)->text() + "|" +
                       dlg->grdList->item(r, 3)->text();
        out.sort();
        return out;
    }
    TMessageBoxes boxes{prompter};
    std::unique_ptr<TDlgOptOutList> dlg;
};

TEST_F(OptOutDialogTest, AddSearchRemoveImportAndExport) {
    // Prefixes, spaces, dashes and a full-width comma must reduce to bare eleven-digit numbers.
    // The second answer is the remark given to each number.
    prompter.InputAnswers = {QString("+86 138-0000-0001，13800000002"), QString("电话要求")};
    dlg->btnAdd->click();
    EXPECT_EQ(rows(), QStringList({"13800000001|手工|电话要求", "13800000002|手工|电话要求"}));

    // A bad number adds nothing and says which.
    prompter.InputAnswers = {QString("13800000003, abc")};
    dlg->btnAdd->click();
    EXPECT_EQ(prompter.Texts().last(), "号码“abc”无效！");
    EXPECT_EQ(rows().size(), 2);

    dlg->edtSearch->setText("0002");
    EXPECT_EQ(rows(), QStringList("13800000002|手工|电话要求"));
    dlg->grdList->selectRow(0);
    prompter.InputAnswers = {QString("重新订阅")};
    dlg->btnRemove->click();
    dlg->edtSearch->clear();
    EXPECT_EQ(rows(), QStringList("13800000001|手工|电话要求"));
    EXPECT_FALSE(TOptOutList(*dm).Contains("13800000002"));

    // Of the three imported entries, the one with 0086 is accepted and x is refused. Imported rows
    // get the import source and an empty remark.
    dlg->SetImporter([](const QStringList&) {
        return std::optional<QStringList>(QStringList{"13900000001", "0086 13900000002", "x"});
    });
    dlg->btnImport->click();
    EXPECT_EQ(prompter.Texts().last(), "已导入2个号码到退订名单。\r\n1个号码无效，未导入。");
    EXPECT_EQ(rows(),
              QStringList({"13800000001|手工|电话要求", "13900000001|导入|", "13900000002|导入|"}));

    const QString path = home.File("optout.txt");
    prompter.FileAnswers = {path};
    dlg->btnExport->click();
    EXPECT_EQ(prompter.Texts().last(), "已导出3个号码。");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("手机号码\t来源\t加入时间\t备注")) << text.toStdString();
    for (const char* n : {"13800000001", "13900000001", "13900000002"})
        EXPECT_TRUE(text.contains(n)) << n;
}

class OptOutMainWindowTest : public GuiFixture {};

TEST_F(OptOutMainWindowTest, OptOutListOpensFromTheMenuAndTheToolbar) {
    auto main = startMain();
    int opened = 0;
    // Counts only opt-out dialogs and rejects each dialog at once.
    main->RunModal = [&](QDialog& d) {
        opened += qobject_cast<TDlgOptOutList*>(&d) != nullptr;
        return int(QDialog::Rejected);
    };
    QAction* menu = main->findChild<QAction*>("mnuOptOutList");
    ASSERT_TRUE(menu);
    menu->trigger();
    auto* button = main->findChild<TVelkImageButton*>("btnOptOutList");
    ASSERT_TRUE(button);
    emit button->clicked();
    EXPECT_EQ(opened, 2);
}

} // namespace
