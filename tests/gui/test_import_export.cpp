/*
 * Exercises customer import and export through the running main window. This covers the customer
 * page's import button, the import dialog in its text, workbook and custom forms, the page's
 * export actions, and the mobile-number import dialog as opened from the send page and the lucky
 * draw. The fixture starts the main window, wraps the page's OnCustomerChanged to count calls, and
 * keeps the current group id. Files are written in a temporary directory, text in GB18030. The
 * scripted prompter supplies the operator's file choices and confirmations and records each
 * message. A RunModal hook scripts a modal dialog and returns its result.
 */
#include "GuiFixture.h"
#include "customers/uCustomerTableModel.h"
#include "customers/ui/uDialogImportCustomer.h"
#include "customers/ui/uFrameCustomer.h"
#include "files/uWorkbookReader.h"
#include "sending/ui/uFrameSendSms.h"
#include "support/SheetFiles.h"
#include "tools/ui/uDialogImportMobileNumber.h"
#include "tools/ui/uFrameLuckDraw.h"
#include "widgets/NumberListView.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeWidget>

namespace {

// The nine tab-separated column titles of the standard text form. They are used both to write
// input files and to check exported and left-out files.
const QString kHeader = "手机号码\t姓名\t称呼\t工作单位\t固定电话\tQQ\t生日\t地址\t备注";

class ImportExportTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        main = startMain();
        page = main->FrmCustomer;
        dlg = main->DlgImportCustomer;
        ASSERT_TRUE(page && dlg);
        page->InitDatas();
        auto previous = page->OnCustomerChanged;
        // The previous handler still runs after the count, so wrapping it does not change the
        // page's behaviour.
        page->OnCustomerChanged = [this, previous] {
            ++changes;
            previous();
        };
        group = page->CurrentTypeId();
        // InitDatas leaves a group selected, whose id import and export use.
        ASSERT_GT(group, 0);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void writeText(const QString& file, const QString& text) {
        // Input text is written in GB18030, while exported files are checked as UTF-8 with a BOM.
        ASSERT_TRUE(writeFile(file, Encode(text, "GB18030")));
    }
    QComboBox* mappingCombo(const QString& title) {
        // Column 0 of the mapping grid holds a field title, and column 1 holds a combo box as a
        // cell widget. The result is null when no row matches or the widget is not a combo.
        for (int r = 0; r < dlg->DBGridEh1->rowCount(); ++r)
            if (dlg->DBGridEh1->item(r, 0)->text() == title)
                return qobject_cast<QComboBox*>(dlg->DBGridEh1->cellWidget(r, 1));
        return nullptr;
    }
    // The preview column titled title, its three rows.
    QStringList preview(const QString& title) {
        // Yields an empty list when no preview column has that title, so the mismatch shows up in
        // the comparison.
        for (int c = 0; c < dlg->lstPreview->columnCount(); ++c)
            if (dlg->lstPreview->horizontalHeaderItem(c)->text() == title) {
                QStringList out;
                for (int r = 0; r < dlg->lstPreview->rowCount(); ++r)
                    out << dlg->lstPreview->item(r, c)->text();
                return out;
            }
        return {};
    }
    void chooseFile(const QString& file) {
        // The prompter hands this file over as the answer to the file request the button makes.
        prompter.FileAnswers = {file};
        dlg->btnSelectFile->click();
    }

    QTemporaryDir dir;
    std::unique_ptr<TFormMain> main;
    TFrmCustomer* page = nullptr;
    TDlgImportCustomer* dlg = nullptr;
    int group = 0;
    int changes = 0;
};

TEST_F(ImportExportTest, ImportFromTheCustomerPageOffersTheLeftOutRows) {
    // With no group selected, import stops at a prompt before any dialog runs.
    page->treeCustomerType->clearSelection();
    page->btnImport->click();
    EXPECT_EQ(prompter.Texts(), QStringList("请选择所属的分组！"));
    page->treeCustomerType->setCurrentItem(page->treeCustomerType->topLevelItem(0));

    const QString file = path("客户.txt");
    // Three data rows, of which "12345" is not a valid mobile number.
    writeText(file,
              kHeader + "\r\n13800000001\t张三\t先生\r\n12345\t错号\r\n13800000002\t李四\r\n");
    const QString refused = path("left-out.txt");
    prompter.Shown.clear();
    prompter.ConfAnswers = {true};
    // Any other dialog is rejected. For the import dialog, the hook plays the operator: it
    // switches to the text form, chooses the file, checks the preview and presses OK.
    main->RunModal = [&](QDialog& d) {
        if (&d != dlg)
            return int(QDialog::Rejected);
        dlg->show(); // opens in the custom form
        EXPECT_TRUE(dlg->optCustom->isChecked());
        dlg->optText->click();
        chooseFile(file);
        EXPECT_EQ(preview("姓名"), QStringList({"张三", "错号", "李四"}));
        // The second file answer is used by the save request that follows the confirmation queued
        // in ConfAnswers.
        prompter.FileAnswers = {refused};
        dlg->btnOk->click();
        return dlg->result();
    };
    page->btnImport->click();
    EXPECT_EQ(dlg->TypeId, group);
    ASSERT_EQ(prompter.Texts().size(), 2);
    // The duration may be any run of number-and-unit pairs, so timing does not matter. The counts
    // read as 3 rows, 1 invalid and 0 duplicated, leaving 2 imported.
    EXPECT_TRUE(QRegularExpression("^导入成功！2条记录被导入，耗时：(\\d+(毫秒|秒|分|小时))*"
                                   "（共3条记录，1条手机号码无效，0条手机号码重复）$")
                    .match(prompter.Texts()[0])
                    .hasMatch())
        << prompter.Texts()[0].toStdString();
    EXPECT_EQ(prompter.Texts()[1], "是否保存未导入的记录？");
    // The suggested name is the source's base name with "_未导入" added: 客户.txt becomes 客户_未导入.txt.
    EXPECT_EQ(prompter.LastSuggested, "客户_未导入.txt");
    // The left-out row is padded to all nine columns and then gets the reason column. After "错号",
    // eight tabs follow: seven for the empty fields and one before the reason.
    EXPECT_EQ(
        readFile(refused),
        "\xEF\xBB\xBF" +
            (kHeader + "\t未导入原因\r\n12345\t错号\t\t\t\t\t\t\t\t手机号码无效\r\n").toUtf8());
    // The page shows the new customers and tells the others.
    EXPECT_EQ(page->Model()->TotalRows(), 2);
    EXPECT_EQ(page->lblRecordCount->text(), "共2条记录");
    // One change notification for the whole import.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(dlg->pnlImportNotice->isVisible());
}

TEST_F(ImportExportTest, FormsSamplesAndFileChecks) {
    dlg->TypeId = group;
    dlg->show();
    EXPECT_EQ(dlg->grpSetting->title(), "字段设置");
    EXPECT_EQ(dlg->pcSetting->currentWidget(), dlg->DBGridEh1);
    EXPECT_EQ(dlg->lstPreview->rowCount(), 3);
    const struct {
        QRadioButton* button;
        QWidget* page;
    } forms[] = {{dlg->optExcel, dlg->tsExcelSample}, {dlg->optText, dlg->tsTextSample}};
    for (const auto& f : forms) {
        // Clearing the first-row box before each click shows that choosing a fixed form ticks it
        // again and locks it.
        dlg->chkFirstRow->setChecked(false);
        f.button->click();
        EXPECT_EQ(dlg->grpSetting->title(), "文件示例");
        EXPECT_EQ(dlg->pcSetting->currentWidget(), f.page);
        EXPECT_TRUE(dlg->chkFirstRow->isChecked());
        EXPECT_FALSE(dlg->chkFirstRow->isEnabled());
        EXPECT_EQ(dlg->StartRow(), 1);
    }

    const QString headerOnly = path("header.txt");
    // A header followed by a blank line has no data rows.
    writeText(headerOnly, kHeader + "\r\n\r\n");
    const QString notWorkbook = path("text.xlsx");
    // A text file with a workbook suffix is refused by both the Excel and the custom form, since
    // the custom form reads workbooks too.
    writeText(notWorkbook, "13800000001");
    const struct {
        QRadioButton* form;
        QString file;
        PromptKind kind;
        QString text;
    } refusals[] = {
        {dlg->optText, path("missing.txt"), PromptKind::Info, "无法打开选择的文件！"},
        {dlg->optText, headerOnly, PromptKind::Info, "选择的文件无数据！"},
        {dlg->optExcel, notWorkbook, PromptKind::Err, "打开文件失败！"},
        {dlg->optCustom, notWorkbook, PromptKind::Err, "打开文件失败！"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.file.toStdString());
        r.form->click();
        prompter.Shown.clear();
        chooseFile(r.file);
        ASSERT_EQ(prompter.Shown.size(), 1u);
        EXPECT_EQ(prompter.Shown[0].Kind, r.kind);
        EXPECT_TRUE(prompter.Shown[0].Text.startsWith(r.text))
            << prompter.Shown[0].Text.toStdString();
        // A refused file is never taken into the file name box.
        EXPECT_EQ(dlg->edtFileName->text(), "");
    }
    prompter.Shown.clear();
    // OK without a file is refused, and the dialog stays open.
    dlg->btnOk->click();
    EXPECT_EQ(prompter.Texts(), QStringList("请选择要导入的文件"));
    EXPECT_TRUE(dlg->isVisible());
    dlg->btnCancel->click();
    EXPECT_FALSE(dlg->isVisible());
}

// Where the character at position pos of line of a plain text box starts.
qreal textX(QPlainTextEdit* text, int line, int pos) {
    const QTextBlock block = text->document()->findBlockByNumber(line);
    text->document()->documentLayout()->blockBoundingRect(block); // lays the block out
    // pos counts characters from the start of the line, tabs included; the result is the x of a
    // cursor placed just before that character.
    return block.layout()->lineForTextPosition(pos).cursorToX(pos);
}

// The samples and the preview show every column whole and under its title:
// the number column holds an 11-digit number, and in the text sample each
// value starts where its title does, whatever the widths.
TEST_F(ImportExportTest, SamplesAndPreviewShowColumnsWholeUnderTheirTitles) {
    dlg->TypeId = group;
    dlg->show();
    dlg->optText->click();
    auto* sample = dlg->tsTextSample->findChild<QPlainTextEdit*>("memTextSample");
    ASSERT_TRUE(sample);
    const QStringList lines = sample->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QStringList titles = lines[0].split('\t');
    const QStringList values = lines[1].split('\t');
    ASSERT_EQ(titles.size(), 9);
    ASSERT_EQ(values.size(), 9);
    // Character offsets of the current field in each line, moved past the field and its tab at the
    // end of each round.
    int titleAt = 0;
    int valueAt = 0;
    for (int c = 0; c < titles.size(); ++c) {
        SCOPED_TRACE(titles[c].toStdString());
        // Equal x positions show that the tab stops line each value up under its title.
        EXPECT_EQ(textX(sample, 0, titleAt), textX(sample, 1, valueAt));
        // Each column ends before the next one starts.
        if (c + 1 < titles.size()) {
            const int titleEnd = titleAt + int(titles[c].size());
            const int valueEnd = valueAt + int(values[c].size());
            // The separating tab must have a positive width, so no field runs into the next one.
            EXPECT_LT(textX(sample, 0, titleEnd), textX(sample, 0, titleEnd + 1));
            EXPECT_LT(textX(sample, 1, valueEnd), textX(sample, 1, valueEnd + 1));
        }
        titleAt += int(titles[c].size()) + 1;
        valueAt += int(values[c].size()) + 1;
    }

    // The preview's number column holds an 11-digit number and its title
    // before any file is chosen; other columns their titles.
    QTableWidget* grid = dlg->lstPreview;
    const QFontMetrics metrics = grid->fontMetrics();
    // The room a cell leaves each side of its text.
    const int margins =
        2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    for (int c = 0; c < grid->columnCount(); ++c) {
        const QString title = grid->horizontalHeaderItem(c)->text();
        SCOPED_TRACE(title.toStdString());
        // No column is narrower than its header needs.
        EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c));
        if (title == "手机号码") {
            EXPECT_GE(grid->columnWidth(c), metrics.horizontalAdvance("13800138000") + margins);
        }
    }
    // A file's longer values widen their columns.
    const QString file = path("wide.txt");
    const QString address = "广东省深圳市南山区科技园南区高新南七道";
    // After 张三 come four empty fields, so 1990/5/12 lands in the 生日 column and the address in 地址.
    writeText(file, kHeader + "\r\n13800000001\t张三\t\t\t\t\t1990/5/12\t" + address + "\r\n");
    chooseFile(file);
    EXPECT_EQ(preview("地址"), QStringList({address, "", ""}));
    // The preview shows dates the way the import reads them, so 1990/5/12 becomes 1990-05-12.
    EXPECT_EQ(preview("生日"), QStringList({"1990-05-12", "", ""})); // as the import reads it
    for (int c = 0; c < grid->columnCount(); ++c) {
        if (grid->horizontalHeaderItem(c)->text() == "地址") {
            EXPECT_GE(grid->columnWidth(c), metrics.horizontalAdvance(address) + margins);
        }
    }
    dlg->hide();
}

TEST_F(ImportExportTest, CustomFormMapsColumnsOnceAndPreviewsThem) {
    const QString file = path("any.xlsx");
    ASSERT_TRUE(
        WriteSheetCells(file, {{QString("电话"), QString("名字"), QString("出生")},
                               {13800000001.0, QString("张三"), XDate{1990, 1, 2}},
                               {QString("13800000002"), QString("李四"), QString("1991/3/4")},
                               {QString("13800000001"), QString("重复")}}));
    dlg->TypeId = group;
    dlg->show();
    chooseFile(file);
    // The header row is not counted, so three data rows remain.
    EXPECT_EQ(dlg->lblLines->text(), "共3条数据");
    EXPECT_EQ(dlg->OfferedKeys(), QStringList({"A", "B", "C"}));
    QComboBox* mobile = mappingCombo("手机号码");
    QComboBox* name = mappingCombo("姓名");
    QComboBox* birthday = mappingCombo("生日");
    ASSERT_TRUE(mobile && name && birthday);
    // Each choice is shown as its column letter with the header text. Index 0 is the choice of no
    // column, which is why column A sits at index 1.
    EXPECT_EQ(mobile->itemText(1), "A(电话)");

    // No number column yet.
    prompter.Shown.clear();
    // OK without a number mapping is refused, yet the name mapping already shows in the preview.
    name->setCurrentIndex(name->findData("B"));
    dlg->btnOk->click();
    EXPECT_EQ(prompter.Texts(), QStringList("手机号码列必须存在！"));
    EXPECT_EQ(preview("姓名"), QStringList({"张三", "李四", "重复"}));

    prompter.Shown.clear();
    // Column B is already mapped to the name, so this choice is refused and reset to no column.
    mobile->setCurrentIndex(mobile->findData("B"));
    EXPECT_EQ(prompter.Texts(), QStringList("对应的Excel列不能重复！"));
    EXPECT_EQ(mobile->currentData().toString(), "");
    mobile->setCurrentIndex(mobile->findData("A"));
    birthday->setCurrentIndex(birthday->findData("C"));
    EXPECT_EQ(preview("手机号码"), QStringList({"13800000001", "13800000002", "13800000001"}));
    EXPECT_EQ(preview("生日"), QStringList({"1990-01-02", "1991-03-04", ""}));
    // The mappings are stored per user in FieldDefines.ExcelColumn; ordering by ID lists number,
    // name and birthday.
    EXPECT_EQ(column("select ExcelColumn from FieldDefines where FieldName in "
                     "('MobileNumber','Name','Birthday') and UserId=" +
                     QString::number(dm->UserId) + " order by ID"),
              QStringList({"A", "B", "C"}));

    // Without the header row its texts are the first data row.
    dlg->chkFirstRow->click();
    EXPECT_EQ(preview("姓名"), QStringList({"名字", "张三", "李四"}));
    dlg->chkFirstRow->click();

    prompter.Shown.clear();
    dlg->btnOk->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    ASSERT_EQ(prompter.Shown.size(), 2u);
    // The third row repeats the first number, so it is counted as a duplicate and not imported.
    EXPECT_TRUE(prompter.Texts()[0].contains("（共3条记录，0条手机号码无效，1条手机号码重复）"));
    EXPECT_EQ(column("select Name||'|'||Birthday from CustomerInfo order by ID"),
              QStringList({"张三|1990-01-02", "李四|1991-03-04"}));

    // Shown again: the mappings do not carry over.
    dlg->show();
    // Showing the dialog clears every ExcelColumn in the table, not only this user's.
    EXPECT_EQ(column("select count(*) from FieldDefines where ExcelColumn<>''"), QStringList("0"));
    EXPECT_EQ(mappingCombo("手机号码")->currentData().toString(), "");
    dlg->hide();
}

TEST_F(ImportExportTest, AFailedImportKeepsTheDialogOpenAndTheGroupAsItWas) {
    const QString file = path("std.xlsx");
    ASSERT_TRUE(WriteSheetCells(
        file, QList<QList<XCell>>{{QString("手机号码")}, {13800000001.0}, {13800000002.0}}));
    dlg->TypeId = group;
    dlg->show();
    dlg->optExcel->click();
    chooseFile(file);
    EXPECT_EQ(preview("手机号码"), QStringList({"13800000001", "13800000002", ""}));
    // The file is damaged between choosing it and importing it.
    ASSERT_TRUE(writeFile(file, readFile(file).left(200)));
    prompter.Shown.clear();
    dlg->btnOk->click();
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Err);
    EXPECT_TRUE(prompter.Shown[0].Text.startsWith("打开文件失败！"));
    EXPECT_TRUE(dlg->isVisible());
    // Nothing is imported, and the dialog stays open for another try.
    EXPECT_EQ(column("select count(*) from CustomerInfo"), QStringList("0"));
    dlg->hide();
}

TEST_F(ImportExportTest, ExportCommandsOfTheGroupTreeAndTheGrid) {
    prompter.Shown.clear();
    // The grid is still empty, so the export stops before asking for a file.
    page->Excel1->trigger();
    page->treeCustomerType->clearSelection();
    page->mnuExportCurrentTypeToStdText->trigger();
    EXPECT_EQ(prompter.Texts(), QStringList({"无记录可导出！", "请选择要导出的分组！"}));
    // Neither refusal asked for a file.
    EXPECT_EQ(prompter.FileRequests, 0);
    page->treeCustomerType->setCurrentItem(page->treeCustomerType->topLevelItem(0));
    const QString title = page->treeCustomerType->topLevelItem(0)->text(0);

    // The customer is inserted directly, and RefreshCustomers reloads the grid with it.
    db::Statement q(dm->UniConnection1,
                    "insert into CustomerInfo (UserId,TypeId,MobileNumber,Name,Sex,"
                    "Birthday) values(?,?,?,?,?,?)");
    q.bind(1, dm->UserId)
        .bind(2, group)
        .bind(3, "13800000001")
        .bind(4, "张三")
        .bind(5, "1")
        .bind(6, "1980-05-06");
    ASSERT_TRUE(q.exec());
    page->RefreshCustomers(nullptr);

    // Exports of the current group suggest the group's title as the file name; the others suggest
    // fixed names.
    const struct {
        QAction* action;
        const char* file;
        QString suggested;
        QString suffix;
    } commands[] = {
        {page->mnuExportCurrentTypeToStdText, "std.txt", title + ".txt", "txt"},
        {page->mnuExportCurrentTypeToExcel, "shown.xlsx", title + ".xlsx", "xlsx"},
        {page->mnuExportAllTypeToStdExcel, "all.xlsx", "所有客户资料.xlsx", "xlsx"},
        {page->N17, "grid.txt", "客户资料.txt", "txt"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.file);
        prompter.Shown.clear();
        prompter.FileAnswers = {path(c.file)};
        c.action->trigger();
        EXPECT_EQ(prompter.Texts(), QStringList("导出文件完成！"));
        EXPECT_EQ(prompter.LastSuggested, c.suggested);
        EXPECT_EQ(prompter.LastSuffix, c.suffix);
        EXPECT_FALSE(page->pnlExportNotice->isVisible());
    }
    // The standard text form writes all nine columns, with the birthday in the seventh. Sex is not
    // among them.
    EXPECT_EQ(readFile(path("std.txt")),
              "\xEF\xBB\xBF" +
                  (kHeader + "\r\n13800000001\t张三\t\t\t\t\t1980-05-06\t\t\r\n").toUtf8());
    // The grid's visible columns, in its order, values as stored.
    TWorkbookReader reader;
    ASSERT_TRUE(reader.Open(path("shown.xlsx")));
    QList<TWorkbookRow> shown;
    ASSERT_TRUE(reader.ReadRows(0, [&](const TWorkbookRow& r) { return shown << r, true; }));
    ASSERT_EQ(shown.size(), 2);
    QStringList titles;
    QStringList values;
    for (int c = 0; c < shown[0].Cells.size(); ++c) {
        titles << shown[0].Text(c);
        values << shown[1].Text(c);
    }
    // The grid export keeps the grid's column order and the stored values, so sex stays "1".
    EXPECT_EQ(titles.mid(0, 4), QStringList({"姓名", "称呼", "手机号码", "性别"}));
    EXPECT_EQ(values.mid(0, 4), QStringList({"张三", "", "13800000001", "1"}));
    EXPECT_EQ(reader.SheetNames(), QStringList(title));

    prompter.Shown.clear();
    // Choosing the open database file as the target makes the save fail, which is reported as an
    // error.
    prompter.FileAnswers = {dm->DatabasePath()};
    page->mnuExportAllTypeToText->trigger();
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Err);
    EXPECT_TRUE(prompter.Shown[0].Text.startsWith("保存文件失败！"));
}

// ---------------------------------------------------------------------------

class NumberImportTest : public ImportExportTest {
protected:
    void SetUp() override {
        ImportExportTest::SetUp();
        numbers = main->DlgImportMobileNumber;
        ASSERT_TRUE(numbers);
    }
    // Runs the dialog as the operator would: script, then OK.
    void answerWith(std::function<void()> script) {
        // Only the number dialog is scripted; any other dialog is rejected.
        main->RunModal = [this, script](QDialog& d) {
            if (&d != numbers)
                return int(QDialog::Rejected);
            // The result is reset first, so an Accepted left over from an earlier run cannot make
            // a refused OK pass.
            numbers->setResult(QDialog::Rejected);
            script();
            numbers->btnOk->click();
            return numbers->result();
        };
    }
    QStringList ticked() {
        QStringList out;
        for (int i = 0; i < numbers->lstCols->count(); ++i)
            if (numbers->lstCols->item(i)->checkState() == Qt::Checked)
                out << numbers->lstCols->item(i)->text();
        return out;
    }
    TDlgImportMobileNumber* numbers = nullptr;
};

TEST_F(NumberImportTest, TextFilesIntoTheSendPage) {
    const QString file = path("numbers.txt");
    writeText(file,
              "13800000001\r\n 13800000001 \r\n张三13800000002李四13800000003\r\n23800000004\r\n");
    TFrmSendSms* send = main->FrmSendSms;
    send->SetNumbers({"13900000000"});
    answerWith([&] {
        // The dialog starts from the send page's current numbers.
        EXPECT_EQ(numbers->ListNumber, QStringList("13900000000"));
        prompter.FileAnswers = {file};
        // This click takes the file answer queued just above.
        numbers->suiButton3->click();
    });
    send->btnLoadFromFileNormal->click();
    EXPECT_EQ(send->edtNumbersNormal->Lines(),
              QStringList({"13900000000", "13800000001", "13800000002", "13800000003"}));

    // Again from the menu: the dialog kept its file, and nothing is new.
    answerWith([] {});
    send->mnuLoadFromFile->trigger();
    EXPECT_EQ(send->edtNumbersNormal->Lines().size(), 4);
    EXPECT_EQ(numbers->edtFileName->text(), file);

    const QString none = path("none.txt");
    writeText(none, "没有号码\r\n");
    const struct {
        QString file;
        const char* text;
    } refusals[] = {
        {QString(), "请选择要导入的文件！"},
        {path("missing.txt"), "无法打开文件！"},
        {none, "未识别到手机号码！"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.text);
        // The list is cleared first, so an earlier list cannot satisfy OK.
        numbers->ListNumber.clear();
        numbers->edtFileName->setText(r.file);
        prompter.Shown.clear();
        numbers->setResult(QDialog::Rejected);
        numbers->btnOk->click();
        EXPECT_EQ(prompter.Texts(), QStringList(r.text));
        EXPECT_NE(numbers->result(), QDialog::Accepted);
    }
    // A list that held numbers before is enough, even when the file adds none.
    numbers->ListNumber = {"13900000000"};
    numbers->btnOk->click();
    EXPECT_EQ(numbers->result(), QDialog::Accepted);
    EXPECT_EQ(numbers->ListNumber, QStringList("13900000000"));
}

TEST_F(NumberImportTest, WorkbookColumnsIntoTheLuckyDraw) {
    const QString file = path("numbers.xlsx");
    ASSERT_TRUE(WriteSheetCells(
        file,
        {{QString("序号"), QString("手机")}, {1.0, QString(" 13800000001 ")}, {2.0, 13800000002.0}},
        "名单", 1));
    // After the file is chosen, the workbook offers two sheets, and 名单 is selected. The padded
    // text number and the numeric cell both read as plain numbers.
    answerWith([&] {
        numbers->optExcel->click();
        prompter.FileAnswers = {file};
        numbers->suiButton3->click();
        EXPECT_EQ(numbers->cmbWorkSheets->count(), 2);
        EXPECT_EQ(numbers->cmbWorkSheets->currentText(), "名单");
        // In the default mode every column is ticked and the list is locked. optSet unlocks it and
        // leaves only column B ticked.
        EXPECT_EQ(ticked(), QStringList({"A(序号)", "B(手机)"}));
        EXPECT_FALSE(numbers->lstCols->isEnabled());
        numbers->optSet->click();
        EXPECT_EQ(ticked(), QStringList("B(手机)"));
        EXPECT_TRUE(numbers->lstCols->isEnabled());
    });
    TFrmLuckDraw* draw = main->FrmLuckDraw;
    draw->btnImportNumbers->click();
    EXPECT_EQ(draw->edtNumbers->Lines(), QStringList({"13800000001", "13800000002"}));

    // No column ticked, then an empty sheet.
    prompter.Shown.clear();
    // With the only ticked column cleared, OK is refused.
    numbers->lstCols->item(1)->setCheckState(Qt::Unchecked);
    numbers->btnOk->click();
    numbers->cmbWorkSheets->setCurrentIndex(1);
    // The change handler is called directly after switching to the other sheet, which has no
    // columns.
    numbers->cmbWorkSheetsChange();
    EXPECT_EQ(numbers->lstCols->count(), 0);
    EXPECT_EQ(prompter.Texts(), QStringList("请选择要导入的列！"));

    // A text file is no workbook.
    prompter.Shown.clear();
    const QString text = path("plain.xlsx");
    // A text file with a workbook suffix fails to open, and the file name box stays empty.
    writeText(text, "13800000001");
    prompter.FileAnswers = {text};
    numbers->suiButton3->click();
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_TRUE(prompter.Texts()[0].startsWith("打开文件失败！"));
    EXPECT_EQ(numbers->edtFileName->text(), "");
}

} // namespace
