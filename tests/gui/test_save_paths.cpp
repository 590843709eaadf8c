// The screens' text saves never replace the live database, however its name
// was reached in the save dialog.

#include "GuiFixture.h"
#include "core/ui/uMessageBoxes.h"
#include "sending/ui/uFrameSendSms.h"
#include "tools/ui/uFrameLuckDraw.h"
#include "widgets/NumberListView.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <unistd.h>

namespace {

class SavePathsTest : public GuiFixture {};

TEST_F(SavePathsTest, NumberListAndLuckyDrawRefuseTheDatabase) {
    auto main = startMain();
    TFrmSendSms* send = main->FrmSendSms;
    send->edtNumbersNormal->SetLines({"13800000001", "13800000002"});
    TMessageBoxes boxes(prompter);
    TFrmLuckDraw draw(boxes);
    draw.edtNumbers->SetLines({"13800000001", "13800000002", "13800000003"});
    draw.edtCount->setText("2");
    // A finished draw, so the draw has a result to save.
    draw.btnDoClick();
    draw.btnStopClick();
    ASSERT_FALSE(draw.Result().isEmpty());

    // Three names for one file: the database path, a symbolic link to it, and a hard link to it.
    const QString database = dm->DatabasePath();
    const QString link = home.File("numbers.txt");
    const QString hard = home.File("winners.txt");
    ASSERT_TRUE(QFile::link(database, link));
    ASSERT_EQ(::link(QFile::encodeName(database).constData(), QFile::encodeName(hard).constData()),
              0);
    // A snapshot of the database bytes, to prove that none of the six refused saves wrote to the
    // file.
    const QByteArray before = readFile(database);

    struct Save {
        const char* name;
        std::function<void()> click;
        QString refused;
    } saves[] = {
        {"number list", [&] { send->btnExportNumberNormalClick(); },
         "导出号码失败>>不能覆盖数据库文件"},
        {"lucky draw", [&] { draw.btnSaveClick(); }, "保存失败>>不能覆盖数据库文件"},
    };
    for (const Save& s : saves) {
        // Each save is offered each of the three names and must show its own refusal.
        for (const QString& target : {database, link, hard}) {
            SCOPED_TRACE(std::string(s.name) + " to " + target.toStdString());
            prompter.Shown.clear();
            prompter.FileAnswers = {target};
            s.click();
            EXPECT_EQ(prompter.Texts(), QStringList(s.refused));
        }
    }
    EXPECT_EQ(readFile(database), before);
    // The symbolic link is still a link, not a new file written over it.
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // Any other file is written as before.
    prompter.Shown.clear();
    prompter.FileAnswers = {home.File("list.txt")};
    send->btnExportNumberNormalClick();
    EXPECT_TRUE(prompter.Shown.empty());
    // The lines are written with CRLF endings, and no message is shown.
    EXPECT_EQ(readFile(home.File("list.txt")), "13800000001\r\n13800000002\r\n");
}

} // namespace
