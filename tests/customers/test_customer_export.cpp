/*
 * Exercises customer export by filling groups through the fixture's add, writing them with
 * TDataExport, and checking the result in one of three ways: byte for byte, row by row through
 * TWorkbookReader, or by importing the file back with ImportCustomers and comparing the stored
 * rows. The ExportTest helpers fetch the standard column layout for a file kind and run a group
 * export. That export fails the test on error unless the caller asks for the message instead. The
 * tests cover value round trips, zero dates, group and subgroup order, grid exports, refusals that
 * leave the target untouched, and proposed file names.
 */
#include "ImportFixture.h"
#include "core/Common.h"
#include "customers/uCustomerBook.h"
#include "customers/uCustomerImport.h"
#include "customers/uDataExport.h"
#include "files/uWorkbookReader.h"

#include <QFile>

namespace {

// Every sheet's rows: "sheet!row:cells joined by |".
QStringList workbookRows(const QString& file) {
    TWorkbookReader reader;
    // On a failed open the result is the reader's error as the only entry, so any comparison with
    // expected rows fails and prints the reason.
    if (!reader.Open(file))
        return {reader.Error()};
    QStringList out;
    // The names are fetched once so that each sheet index s both selects the sheet to read and
    // labels its rows.
    const QStringList sheets = reader.SheetNames();
    for (int s = 0; s < sheets.size(); ++s)
        reader.ReadRows(s, [&](const TWorkbookRow& row) {
            QStringList cells;
            for (const TWorkbookCell& c : row.Cells)
                cells << c.Text;
            // Row indices are printed as the reader reports them; the expectations put the header
            // at 0.
            out << sheets[s] + "!" + QString::number(row.Index) + ":" + cells.join('|');
            return true;
        });
    return out;
}

class ExportTest : public CustomerFileTest {
protected:
    TExportColumns standard(TTableFileKind kind) {
        // A missing layout fails the test through EXPECT_TRUE, but the caller still gets an empty
        // TExportColumns and can go on.
        const auto columns = TDataExport::StandardColumns(*dm, kind);
        EXPECT_TRUE(columns);
        return columns.value_or(TExportColumns{});
    }
    bool exportGroup(int typeId, const TExportColumns& columns, const QString& file,
                     TTableFileKind kind, QString* error = nullptr) {
        // With an error pointer the caller expects to check the failure itself, so the message is
        // handed back and nothing is asserted; without one, any failure fails the test and shows
        // the message.
        QString e;
        const bool ok = TDataExport::ExportToFile(*dm, typeId, columns, file, kind, &e);
        if (error)
            *error = e;
        else
            EXPECT_TRUE(ok) << e.toStdString();
        return ok;
    }
};

// Exported in a standard layout and imported into an empty group, every value
// comes back: text files hold no tab or line break inside a value, and the
// import trims values at both ends. The zero date, no date, is written empty
// and comes back as the empty text, no date too.
TEST_F(ExportTest, StandardLayoutsReadBackThroughImport) {
    // The values probe the round trip: a tab and line breaks inside a value, blanks at either end,
    // a zero date, a leap day, and an underscore-wrapped token in the memo; the second row leaves
    // everything but mobile and name empty.
    const QList<QStringList> customers = {
        {"13800000001", "张三", "先生", "星河\t科技", " 010-88886666", "007", "1980-05-06",
         "北京市朝阳区", "第一行\r\n第二行\n第三行"},
        {"13800000002", "李四", "", "", "", "", "", "", ""},
        {" 13800000003", "欧阳娜娜", "女士", "有限公司", "0755-1", "0123456789", "1899-12-30",
         "地址 ", "  前后空白  "},
        {"13800000004", "", "", "", "", "", "2000-02-29", "", "_x0041_ 下划线"},
    };
    for (const QStringList& c : customers)
        add(group, c);
    // The standard layouts must match the fixture's titles and fields, so that the import side
    // reads the very columns the export wrote.
    EXPECT_EQ(standard(TTableFileKind::Text).Titles, StdTitles());
    EXPECT_EQ(standard(TTableFileKind::Workbook).Fields, StdFields());

    for (const TTableFileKind kind : {TTableFileKind::Workbook, TTableFileKind::Text}) {
        const bool text = kind == TTableFileKind::Text;
        SCOPED_TRACE(text ? "text" : "workbook");
        const QString file = path(text ? "std.txt" : "std.xlsx");
        exportGroup(group, standard(kind), file, kind);
        // A fresh group for each kind keeps every import's rows apart from the source group and
        // from the other kind's.
        const int target = TCustomerType::AddType(*dm, 0, text ? "文本" : "表格");
        TImportRequest request;
        request.FileName = file;
        request.Form = text ? TImportForm::StdText : TImportForm::StdExcel;
        request.TypeId = target;
        const TImportResult r = ImportCustomers(*dm, request);
        ASSERT_EQ(r.Result, TImportResult::Succeeded) << r.Error.toStdString();
        EXPECT_EQ(r.Imported, customers.size());
        QStringList expected;
        for (const QStringList& c : customers) {
            QStringList values;
            // The expectation is built the way the export and import change a value: a zero date
            // becomes empty, in text files each tab, CR and LF becomes one space, and both ends
            // are trimmed; "第一行\r\n第二行\n第三行" becomes "第一行  第二行 第三行".
            for (QString v : c) {
                if (v == "1899-12-30")
                    v.clear();
                if (text)
                    for (QChar& ch : v)
                        if (ch == '\t' || ch == '\r' || ch == '\n')
                            ch = ' ';
                values << TrimBlanks(v).toString();
            }
            expected << values.join('|');
        }
        // rows(target) holds every standard field, so all nine values are compared, not just
        // mobile and name.
        EXPECT_EQ(rows(target), expected);
    }
}

// The displayed columns carry codes and dates as stored, but no zero date in
// a date field; the sex code reads back through a custom mapping.
TEST_F(ExportTest, DisplayedColumnsCarryStoredCodes) {
    // CustomField11 is exported under the title 日期字段1 and holds date values; Sex goes out as its
    // stored code.
    const QStringList fields = {"Name", "Sex", "MobileNumber", "Birthday", "CustomField11"};
    add(group, {"张三", "1", "13800000001", "1980-05-06", "2024-01-02"}, fields);
    add(group, {"李四", "2", "13800000002", "", ""}, fields);
    add(group, {"王五", "", "13800000003", "1899-12-30", "1899-12-30 00:00:00"}, fields);
    // Only a date field's zero date is no date: a text field keeps it.
    add(group, {"1899-12-30", "", "13800000004", "1899-12-31", ""}, fields);
    const TExportColumns columns{fields, {"姓名", "性别", "手机号码", "生日", "日期字段1"}};
    const QString file = path("shown.xlsx");
    exportGroup(group, columns, file, TTableFileKind::Workbook);
    // Trailing empty cells are absent from the reader's rows, so 李四's row ends at the mobile
    // number. 王五's zero Birthday and zero date-time in CustomField11 both come out empty, while
    // row four's name keeps 1899-12-30 and its Birthday 1899-12-31 is written as is.
    EXPECT_EQ(workbookRows(file), QStringList({
                                      "导入!0:姓名|性别|手机号码|生日|日期字段1",
                                      "导入!1:张三|1|13800000001|1980-05-06|2024-01-02",
                                      "导入!2:李四|2|13800000002",
                                      "导入!3:王五||13800000003",
                                      "导入!4:1899-12-30||13800000004|1899-12-31",
                                  }));

    // The mapping is reset, then each exported field is given the letter at its position, Name to
    // A through Birthday to D.
    ASSERT_TRUE(ResetExcelColumns(*dm));
    const auto mapping = LoadMappingRows(*dm);
    ASSERT_TRUE(mapping);
    const QStringList offered = {"A", "B", "C", "D", "E"};
    for (const TMappingRow& row : *mapping) {
        const qsizetype at = fields.indexOf(row.FieldName);
        // CustomField11 stays unmapped, so column E is not read back; mapping rows for other
        // fields are left as reset.
        if (at >= 0 && row.FieldName != "CustomField11") {
            ASSERT_EQ(SetExcelColumn(*dm, row.ID, offered[at], offered), TMappingEdit::Stored);
        }
    }
    const int target = TCustomerType::AddType(*dm, 0, "读回");
    TImportRequest request{file, TImportForm::Custom, target, 1, {}};
    const TImportResult r = ImportCustomers(*dm, request);
    ASSERT_EQ(r.Result, TImportResult::Succeeded) << r.Error.toStdString();
    // The expectation is the source group's first four fields with any zero Birthday emptied.
    // replaceInStrings removes "|1899-12-30", so 王五's row ends in an empty Birthday. Row four's
    // name 1899-12-30 has no bar before it and is kept.
    QStringList expected = rows(group, fields.mid(0, 4));
    expected.replaceInStrings("|1899-12-30", "|");
    EXPECT_EQ(rows(target, fields.mid(0, 4)), expected);
}

TEST_F(ExportTest, TextFileLayout) {
    // The second customer gives only mobile, name and appellation, yet its exported line still
    // carries all nine columns.
    add(group, {"13800000001", "张三", "", "", "", "", "1980-05-06", "", "备注"});
    add(group, {"", "无号码", "称呼"});
    // The zero date stays in the text fields, name and memo, but the Birthday column is written
    // empty.
    add(group, {"13800000002", "1899-12-30", "", "", "", "", "1899-12-30", "", "1899-12-30"});
    const QString file = path("group.txt");
    exportGroup(group, standard(TTableFileKind::Text), file, TTableFileKind::Text);
    // The file starts with the UTF-8 byte order mark, separates cells by tabs, and ends every
    // line, the last one too, with CR LF.
    EXPECT_EQ(readFile(file),
              "\xEF\xBB\xBF" + QString(StdTitles().join('\t') +
                                       "\r\n"
                                       "13800000001\t张三\t\t\t\t\t1980-05-06\t\t备注\r\n"
                                       "\t无号码\t称呼\t\t\t\t\t\t\r\n"
                                       "13800000002\t1899-12-30\t\t\t\t\t\t\t1899-12-30\r\n")
                                   .toUtf8());
}

TEST_F(ExportTest, GroupsSubgroupsAndTheGrid) {
    // The slash in the group name shows up in the sheet name as 父_组.
    const int parent = TCustomerType::AddType(*dm, 0, "父/组");
    const int child = TCustomerType::AddType(*dm, parent, "子组");
    add(parent, {"13800000001", "甲"});
    add(child, {"13800000002", "乙"});
    add(child, {"13800000003", "丙"});
    add(group, {"13800000004", "丁"});
    dm->UserId = 2; // another user's customers never leave with these
    dm->CreateCustomFields();
    // This group is created under user 2, so it must not appear in user 1's export of every group.
    const int foreign = TCustomerType::AddType(*dm, 0, "别人");
    add(foreign, {"13900000001", "外"});
    dm->UserId = 1;
    const TExportColumns columns{{"Name"}, {"姓名"}};

    // One group: its own customers only, not its subgroups'.
    exportGroup(parent, columns, path("one.txt"), TTableFileKind::Text);
    // Only 甲 is written, though the child group holds two more customers.
    EXPECT_EQ(readFile(path("one.txt")), QByteArray("\xEF\xBB\xBF姓名\r\n甲\r\n"));

    // Every group: each once, a parent before its subgroups, one sheet each.
    exportGroup(0, columns, path("all.xlsx"), TTableFileKind::Workbook);
    // The expected sheets run 客户, 导入, 父_组, 子组, with each parent before its child. The first sheet,
    // 客户, has only its header row, and 别人 of user 2 is absent.
    EXPECT_EQ(workbookRows(path("all.xlsx")),
              QStringList({"客户!0:姓名", "导入!0:姓名", "导入!1:丁", "父_组!0:姓名", "父_组!1:甲",
                           "子组!0:姓名", "子组!1:乙", "子组!2:丙"}));
    exportGroup(0, columns, path("all.txt"), TTableFileKind::Text);
    // Exporting every group to text gives one file with a single header and the customers in the
    // same group order: 丁, then 甲, then 乙 and 丙.
    EXPECT_EQ(readFile(path("all.txt")),
              QByteArray("\xEF\xBB\xBF姓名\r\n丁\r\n甲\r\n乙\r\n丙\r\n"));

    // The grid: exactly the rows of its statement.
    bool ok = false;
    // The keyword 丙 is expected to match only the customer 丙.
    const TCustomerQuery query = customerbook::KeywordQuery(*dm, 0, "丙", &ok);
    ASSERT_TRUE(ok);
    QString error;
    ASSERT_TRUE(TDataExport::ExportGridToFile(*dm, query,
                                              {{"MobileNumber", "Name"}, {"手机", "姓名"}},
                                              path("grid.xlsx"), TTableFileKind::Workbook, &error))
        << error.toStdString();
    // The grid export names its only sheet Sheet1, and its columns follow the given order, mobile
    // before name.
    EXPECT_EQ(workbookRows(path("grid.xlsx")),
              QStringList({"Sheet1!0:手机|姓名", "Sheet1!1:13800000003|丙"}));

    // Nothing to list: the header alone, and a workbook still gets its sheet.
    ASSERT_TRUE(TDataExport::ExportGridToFile(*dm, TCustomerQuery{}, columns, path("none.txt"),
                                              TTableFileKind::Text, &error))
        << error.toStdString();
    // An empty TCustomerQuery lists no rows, so the text file holds the byte order mark and the
    // header line.
    EXPECT_EQ(readFile(path("none.txt")), QByteArray("\xEF\xBB\xBF姓名\r\n"));
    dm->UserId = 3; // no group at all
    exportGroup(0, columns, path("no-group.xlsx"), TTableFileKind::Workbook);
    // With no group at all the workbook still gets a Sheet1 holding the header.
    EXPECT_EQ(workbookRows(path("no-group.xlsx")), QStringList({"Sheet1!0:姓名"}));
}

TEST_F(ExportTest, FailuresLeaveTheTargetAsItWas) {
    // The memo is one character longer than kCellMaxChars, which is what makes the workbook export
    // fail.
    add(group, {"13800000001", "张三", "", "", "", "", "", "", QString(kCellMaxChars + 1, 'x')});
    const QString target = path("keep.xlsx");
    // Known old contents let the test prove that the failed export did not replace the file.
    ASSERT_TRUE(writeFile(target, "old contents"));
    QString error;
    EXPECT_FALSE(exportGroup(group, standard(TTableFileKind::Workbook), target,
                             TTableFileKind::Workbook, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(target), "old contents");

    // Never over the database file, whatever the name it is reached by (on
    // the server there is no such file to keep).
    if (!TestOnServer()) {
        // The database bytes are taken before the attempts so the file can be compared with them
        // afterwards.
        const QByteArray database = readFile(dm->DatabasePath());
        const QString link = path("db-link.xlsx");
        // The symlink is a second name for the database file, and it must be refused as well as
        // the direct path.
        ASSERT_TRUE(QFile::link(dm->DatabasePath(), link));
        for (const QString& file : {dm->DatabasePath(), link}) {
            SCOPED_TRACE(file.toStdString());
            error.clear();
            EXPECT_FALSE(
                exportGroup(group, {{"Name"}, {"姓名"}}, file, TTableFileKind::Text, &error));
            EXPECT_FALSE(error.isEmpty());
        }
        EXPECT_EQ(readFile(dm->DatabasePath()), database);
    }

    // A column that is no customer field is refused before anything is written.
    EXPECT_FALSE(exportGroup(group, {{"Name;drop table CustomerInfo"}, {"x"}}, path("bad.txt"),
                             TTableFileKind::Text, &error));
    // The column name carries SQL text; the export fails, and no file exists afterwards.
    EXPECT_FALSE(QFile::exists(path("bad.txt")));
}

TEST(ExportNames, ProposedFileNames) {
    const struct {
        const char* base;
        TTableFileKind kind;
        const char* name;
    } cases[] = {
        {"大客户", TTableFileKind::Workbook, "大客户.xlsx"},
        {"北京/上海", TTableFileKind::Text, "北京_上海.txt"},
        {"a\\b:c*d?", TTableFileKind::Workbook, "a_b_c_d_.xlsx"},
        {"", TTableFileKind::Workbook, "客户资料.xlsx"},
        {"  ", TTableFileKind::Text, "客户资料.txt"},
        {"..", TTableFileKind::Workbook, "客户资料.xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(TDataExport::ProposedFileName(QString::fromUtf8(c.base), c.kind),
                  QString::fromUtf8(c.name));
    }
}

} // namespace
