/*
 * Tests customer import from four angles. The first is the value converters for durations, dates
 * and sex. The second is the import of standard text and workbook layouts and of custom column
 * mappings. The third is the refused-row files an import can save, and the fourth is previews,
 * probes and failures. ImportTest::run builds a TImportRequest that targets the fixture's group
 * unless told otherwise, and calls ImportCustomers. counts flattens a result's tallies into one
 * string so one comparison checks all four. textLines, sheetRows and usedCells read saved files
 * back so that refused rows can be compared line by line and cell by cell.
 */
#include "ImportFixture.h"
#include "customers/uCustomerImport.h"
#include "files/WorkbookFixtures.h"
#include "files/uVelkTextReader.h"
#include "files/uWorkbookReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

QString dataFile(const char* name) {
    // SMS_TEST_DATA is a build-time string literal naming the data directory; the file name is
    // appended after a slash.
    return QStringLiteral(SMS_TEST_DATA "/") + QString::fromLatin1(name);
}

QStringList textLines(const QString& file) {
    TVelkTextReader reader(file);
    QStringList out;
    QString line;
    // A file that cannot be opened yields an empty list, not an error entry.
    if (reader.Open())
        while (reader.ReadLine(line))
            out << line;
    return out;
}

// Every row of a workbook's first sheet, cells joined by "|".
QStringList sheetRows(const QString& file) {
    TWorkbookReader reader;
    QStringList out;
    // On a failed open the error text is the only entry. Only sheet 0 is read, and row indices are
    // printed as the reader gives them.
    if (!reader.Open(file))
        return {reader.Error()};
    reader.ReadRows(0, [&](const TWorkbookRow& row) {
        QStringList cells;
        for (const TWorkbookCell& c : row.Cells)
            cells << c.Text;
        out << QString::number(row.Index) + ":" + cells.join('|');
        return true;
    });
    return out;
}

TEST(ImportValues, DurationText) {
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {
        {0, ""},
        {350, "350毫秒"},
        {1000, "1秒"},
        {65000, "1分5秒"},
        {60350, "1分"},
        {3600000, "1小时"},
        {3661001, "1小时1分1秒"},
        {7205000, "2小时5秒"},
    };
    // Only the units that are not zero are written. Milliseconds appear only when the whole is
    // under a second, so 60350 gives 1分. 7205000 is 2 h, 0 min and 5 s, so it gives 2小时5秒, and 0
    // gives the empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(ImportDurationText(c.ms), QString::fromUtf8(c.text));
    }
}

TEST(ImportValues, DatesAndSex) {
    const struct {
        const char* text;
        const char* date;
    } texts[] = {
        {"", ""},
        {"  ", ""},
        {"1980-5-6", "1980-05-06"},
        {" 1980-05-06 12:30 ", "1980-05-06"},
        {"05/06/1980", "1980-05-06"},
        {"1980/05/06", "1980-05-06"},
        {"不详", "1899-12-30"},
        {"1980-02-30", "1899-12-30"},
    };
    // Text dates accept y-m-d with one-digit parts, m/d/y and y/m/d, and a trailing time is
    // dropped. Blank text gives empty, while text that is no date or no real day, such as
    // 1980-02-30, gives the zero date 1899-12-30.
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(ImportDateFromText(QString::fromUtf8(t.text)), QString::fromUtf8(t.date));
    }

    const struct {
        TCellKind kind;
        const char* text;
        double value;
        const char* date;
    } cells[] = {
        {TCellKind::Empty, "", 0, ""},
        {TCellKind::Date, "2023-03-15", 45000, "2023-03-15"},
        {TCellKind::Date, "2023-03-15 12:00:00", 45000.5, "2023-03-15"},
        {TCellKind::Number, "45000", 45000, "2023-03-15"},
        {TCellKind::Date, "1900-02-28", 59, "1900-02-28"},
        {TCellKind::Number, "-3", -3, "1899-12-30"},
        {TCellKind::Number, "1e+15", 1e15, "1899-12-30"},
        // Dates written as text, as every export writes them.
        {TCellKind::Text, "1980-05-06", 0, "1980-05-06"},
        {TCellKind::Text, " 05/06/1980 ", 0, "1980-05-06"},
        {TCellKind::Text, "45000", 0, "2023-03-15"},
        {TCellKind::Text, "不详", 0, "1899-12-30"},
        {TCellKind::Text, "   ", 0, ""},
        {TCellKind::Error, "#N/A", 0, ""},
    };
    // Date and number cells count days: 45000 is 2023-03-15 and its fraction is dropped, while a
    // negative or huge serial gives the zero date. Text cells follow the text rules, so the text
    // 45000 becomes 2023-03-15 too. Empty and error cells give empty.
    for (const auto& c : cells) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ImportDateFromCell({c.kind, QString::fromUtf8(c.text), c.value}),
                  QString::fromUtf8(c.date));
    }

    const struct {
        const char* text;
        const char* code;
    } sexes[] = {{"男", "1"}, {" 女 ", "2"}, {"1", "1"}, {"2", "2"},
                 {"3", ""},   {"男士", ""},  {"", ""}};
    // After trimming, 男 or 1 gives code 1 and 女 or 2 gives code 2; anything else, 3 and 男士
    // included, gives empty.
    for (const auto& s : sexes) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(ImportSexValue(QString::fromUtf8(s.text)), QString::fromUtf8(s.code));
    }
}

// The used cells of a workbook's first sheet as "row,column text".
QStringList usedCells(const QString& file) {
    TWorkbookReader reader;
    if (!reader.Open(file))
        return {reader.Error()};
    QStringList out;
    // Empty cells are skipped, so a row with cells in A and XFD yields two entries. Columns are
    // numbered from 0, and a read failure replaces the whole list with the error.
    if (!reader.ReadRows(0, [&](const TWorkbookRow& row) {
            for (int c = 0; c < row.Cells.size(); ++c)
                if (!row.Cells[c].Text.isEmpty())
                    out << QStringLiteral("%1,%2 %3").arg(row.Index).arg(c).arg(row.Cells[c].Text);
            return true;
        }))
        return {reader.Error()};
    return out;
}

class ImportTest : public CustomerFileTest {
protected:
    TImportResult run(const QString& file, TImportForm form, int startRow = 1, int typeId = 0,
                      const TWorkbookLimits& limits = {}) {
        TImportRequest request;
        request.FileName = file;
        request.Form = form;
        // A typeId of 0 stands for the fixture's group, so most tests need not pass one.
        request.TypeId = typeId ? typeId : group;
        request.StartRow = startRow;
        request.Limits = limits;
        return ImportCustomers(*dm, request);
    }
    static QString counts(const TImportResult& r) {
        return QStringLiteral("%1 imported, %2 total, %3 invalid, %4 duplicates")
            .arg(r.Imported)
            .arg(r.Total)
            .arg(r.Invalid)
            .arg(r.Duplicates);
    }
    void writeText(const QString& file, const QString& text, const char* encoding = "UTF-8") {
        // ASSERT_TRUE inside this void helper ends only the helper, not the calling test.
        ASSERT_TRUE(writeFile(file, Encode(text, encoding)));
    }
};

TEST_F(ImportTest, StandardTextCountsLeftOutRowsAndKeepsTheGroupsOwn) {
    // The ID of this existing customer is checked later to show the import kept the row rather
    // than replacing it.
    const int older = add(group, {"13800000002", "老记录"});
    // Duplicates the group held before stay: only this import's are left out.
    add(group, {"13900000009", "旧甲"});
    add(group, {"13900000009", "旧乙"});
    // A number held only by another group is no duplicate here: 13800000001 from the file is
    // imported.
    const int elsewhere = TCustomerType::AddType(*dm, 0, "别组");
    add(elsewhere, {"13800000001", "别组的"});

    const QString file = path("std.txt");
    // Row by row: 张三 is imported, 13800000002 is already in the group and counts as a duplicate,
    // and the empty mobile is invalid. The all-blank line is not counted, the ten-digit 1380000000
    // is invalid, and 李四 is imported after trimming. The second 13800000001 repeats this import's
    // own number. That gives 6 total, 2 imported, 2 invalid and 2 duplicates.
    writeText(file, StdTitles().join('\t') +
                        "\r\n"
                        "13800000001\t张三\t先生\t星河\t010-1\t007\t1980-5-6\t地址一\t备注一\r\n"
                        "13800000002\t已有\r\n"
                        "\t无号码\t女士\r\n"
                        "   \t \r\n"
                        "1380000000\t短号\r\n"
                        " 13800000003 \t 李四 \r\n"
                        "13800000001\t重复张三\r\n");
    const TImportResult r = run(file, TImportForm::StdText);
    ASSERT_EQ(r.Result, TImportResult::Succeeded) << r.Error.toStdString();
    EXPECT_EQ(counts(r), "2 imported, 6 total, 2 invalid, 2 duplicates");
    EXPECT_EQ(ImportSuccessText(r, "5秒"),
              "导入成功！2条记录被导入，耗时：5秒（共6条记录，2条手机号码无效，2条手机号码重复）");
    // Existing rows come first, then the new ones in file order.
    EXPECT_EQ(rows(group, {"MobileNumber", "Name"}),
              QStringList({"13800000002|老记录", "13900000009|旧甲", "13900000009|旧乙",
                           "13800000001|张三", "13800000003|李四"}));
    EXPECT_EQ(rows(group, {"ID"}).first(), QString::number(older));
    // Values are stored trimmed, 1980-5-6 becomes 1980-05-06, and columns missing from a line are
    // stored empty.
    EXPECT_EQ(rows(group).mid(3),
              QStringList({"13800000001|张三|先生|星河|010-1|007|1980-05-06|地址一|备注一",
                           "13800000003|李四|||||||"}));

    // The left-out rows, as the file had them, with the reason last.
    ASSERT_TRUE(r.Refused);
    // The four refused rows are the two invalid and the two duplicate ones; the all-blank line is
    // not kept.
    EXPECT_EQ(r.Refused->Count(), 4);
    const QString refused = path("refused.txt");
    QString error;
    ASSERT_TRUE(r.Refused->Save(refused, &error)) << error.toStdString();
    EXPECT_TRUE(readFile(refused).startsWith("\xEF\xBB\xBF"));
    // Each refused line is padded to the nine layout columns before the reason, so the reason
    // always sits in the tenth column.
    EXPECT_EQ(textLines(refused),
              QStringList({StdTitles().join('\t') + "\t未导入原因",
                           "13800000002\t已有\t\t\t\t\t\t\t\t手机号码重复",
                           "\t无号码\t女士\t\t\t\t\t\t\t手机号码无效",
                           "1380000000\t短号\t\t\t\t\t\t\t\t手机号码无效",
                           "13800000001\t重复张三\t\t\t\t\t\t\t\t手机号码重复"}));

    // Corrected, the same file imports again; the reason column is not read.
    QByteArray corrected = readFile(refused);
    // Only the short number is followed directly by a tab; 13800000002 has a digit there, so it is
    // untouched. Of the four rows read again, only the empty mobile stays invalid.
    corrected.replace("1380000000\t", "13800000005\t");
    ASSERT_TRUE(writeFile(refused, corrected));
    const int again = TCustomerType::AddType(*dm, 0, "再导入");
    const TImportResult second = run(refused, TImportForm::StdText, 1, again);
    EXPECT_EQ(counts(second), "3 imported, 4 total, 1 invalid, 0 duplicates");
    // Memo is empty for every row, which shows the reason text was not taken as the memo.
    EXPECT_EQ(rows(again, {"MobileNumber", "Name", "Memo"}),
              QStringList({"13800000002|已有|", "13800000005|短号|", "13800000001|重复张三|"}));
}

TEST_F(ImportTest, TextEncodingsGiveTheSameCustomers) {
    const QString text =
        StdTitles().join('\t') + "\r\n13800000001\t欧阳娜娜\t女士\t星河科技有限公司\r\n";
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"utf16le", "\xFF\xFE" + Encode(text, "UTF-16LE")},
        {"utf16be", "\xFE\xFF" + Encode(text, "UTF-16BE")},
        {"utf8bom", "\xEF\xBB\xBF" + Encode(text, "UTF-8")},
        {"utf8", Encode(text, "UTF-8")},
        {"gbk", Encode(text, "GB18030")},
    };
    // The UTF-16 files and the first UTF-8 file carry a byte order mark, while the last two have
    // none; every file must yield the same four values.
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        // A separate group for each encoding keeps each count starting from an empty group.
        const int target = TCustomerType::AddType(*dm, 0, f.name);
        const QString file = path(QString(f.name) + ".txt");
        ASSERT_TRUE(writeFile(file, f.bytes));
        const TImportResult r = run(file, TImportForm::StdText, 1, target);
        EXPECT_EQ(counts(r), "1 imported, 1 total, 0 invalid, 0 duplicates");
        EXPECT_EQ(rows(target, {"MobileNumber", "Name", "Appellation", "Company"}),
                  QStringList("13800000001|欧阳娜娜|女士|星河科技有限公司"));
    }
}

TEST_F(ImportTest, StandardWorkbookMadeByLibxlsxwriter) {
    QList<XCell> header;
    for (const QString& t : StdTitles())
        header << t;
    const QString file = path("std.xlsx");
    // The cells mix kinds: a numeric mobile, an XDate, numbers in the phone and code columns, an
    // empty row, a non-date birthday, and a tenth column past the layout.
    ASSERT_TRUE(WriteSheetCells(
        file,
        {
            header,
            {13800000001.0, QString("张三"), QString("先生"), QString("星河"), QString("010-1"),
             QString("007"), XDate{1980, 5, 6}, QString("地址"), QString("第一行\n第二行")},
            {QString(" 13800000002 "), QString("李四"), QString(), QString(), 62345678.0, 12345.0,
             QString("1981-07-08"), QString(), QString()},
            {},
            {QString("13800000003"), QString("王五"), QString(), QString(), QString(), QString(),
             QString("不详")},
            {QString("2380000000"), QString("无效")},
            {QString("13800000001"), QString("重复")},
            {QString(), QString("空号码"), QString(), QString(), QString(), QString(), QString(),
             QString(), QString(), QString("第十列")},
        }));
    const TImportResult r = run(file, TImportForm::StdExcel);
    ASSERT_EQ(r.Result, TImportResult::Succeeded) << r.Error.toStdString();
    // The empty row inside the sheet counts, and counts as invalid.
    EXPECT_EQ(counts(r), "3 imported, 7 total, 3 invalid, 1 duplicates");
    // Numbers are stored as plain digits, so 62345678.0 is stored as 62345678, the text birthday
    // is normalised, and 不详 becomes the zero date.
    EXPECT_EQ(rows(group),
              QStringList({
                  "13800000001|张三|先生|星河|010-1|007|1980-05-06|地址|第一行\n第二行",
                  "13800000002|李四|||62345678|12345|1981-07-08||",
                  "13800000003|王五|||||1899-12-30||",
              }));

    // Only three rows are saved: the empty row counted as invalid is not among them.
    ASSERT_TRUE(r.Refused);
    const QString refused = path("refused.xlsx");
    QString error;
    ASSERT_TRUE(r.Refused->Save(refused, &error)) << error.toStdString();
    // The reason goes after the widest row, never into a used column.
    EXPECT_EQ(sheetRows(refused), QStringList({
                                      "0:" + StdTitles().join('|') + "||未导入原因",
                                      "1:2380000000|无效|||||||||手机号码无效",
                                      "2:13800000001|重复|||||||||手机号码重复",
                                      "3:|空号码||||||||第十列|手机号码无效",
                                  }));
    TWorkbookReader reader;
    ASSERT_TRUE(reader.Open(refused));
    // The saved refusals go on one sheet named 客户.
    EXPECT_EQ(reader.SheetNames(), QStringList("客户"));
}

// A workbook written the way other spreadsheet programs write theirs: inline
// strings, no shared string table, numbers with a general format.
TEST_F(ImportTest, StandardWorkbookWithInlineStrings) {
    const QString file = path("inline.xlsx");
    // The cells use inline strings, the mobile is a bare numeric value, and the birthday is text
    // in column G.
    const auto inl = [](const char* ref, const char* text) {
        return QByteArray("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    ASSERT_TRUE(WriteZip(file, MinimalXlsx("<row r=\"1\">" + inl("A1", "手机号码") +
                                           inl("B1", "姓名") + inl("G1", "生日") +
                                           "</row>"
                                           "<row r=\"2\"><c r=\"A2\"><v>13800000007</v></c>" +
                                           inl("B2", "赵六") + inl("G2", "2001/2/3") + "</row>")));
    const TImportResult r = run(file, TImportForm::StdExcel);
    ASSERT_EQ(r.Result, TImportResult::Succeeded) << r.Error.toStdString();
    EXPECT_EQ(counts(r), "1 imported, 1 total, 0 invalid, 0 duplicates");
    // With nothing left out, the result carries no refused rows at all.
    EXPECT_FALSE(r.Refused);
    EXPECT_EQ(rows(group, {"MobileNumber", "Name", "Birthday"}),
              QStringList("13800000007|赵六|2001-02-03"));
}

TEST_F(ImportTest, CustomMappingOfAnXlsFromAnotherWriter) {
    TWorkbookReader reader;
    ASSERT_TRUE(reader.Open(dataFile("kinds.xls")));
    const auto columns = SheetColumns(reader, 0);
    ASSERT_TRUE(columns);
    QStringList offered;
    // Each column's key is offered for mapping; kinds.xls has five columns, A to E.
    for (const TSheetColumn& c : *columns)
        offered << ImportKeyOfColumn(c.Column);
    EXPECT_EQ(offered, QStringList({"A", "B", "C", "D", "E"}));
    EXPECT_EQ(columns->at(2).Header, "生日");

    // The grid's rules: offered keys only, each once.
    const auto mapping = LoadMappingRows(*dm);
    ASSERT_TRUE(mapping);
    const auto id = [&](const char* field) {
        for (const TMappingRow& row : *mapping)
            if (row.FieldName == field)
                return row.ID;
        return 0;
    };
    ASSERT_TRUE(ResetExcelColumns(*dm));
    // Just after a reset no field is mapped, and the import stops with NoFields.
    EXPECT_EQ(run(dataFile("kinds.xls"), TImportForm::Custom).Result, TImportResult::NoFields);
    EXPECT_EQ(SetExcelColumn(*dm, id("Name"), "B", offered), TMappingEdit::Stored);
    // A key can map to one field only, and F is refused because the sheet offers no such column.
    EXPECT_EQ(SetExcelColumn(*dm, id("Memo"), "B", offered), TMappingEdit::Duplicate);
    EXPECT_EQ(SetExcelColumn(*dm, id("Memo"), "F", offered), TMappingEdit::NotOffered);
    // Mapping only Name is not enough: without a mobile column the import stops with
    // NoMobileColumn.
    EXPECT_EQ(run(dataFile("kinds.xls"), TImportForm::Custom).Result,
              TImportResult::NoMobileColumn);
    EXPECT_EQ(SetExcelColumn(*dm, id("MobileNumber"), "A", offered), TMappingEdit::Stored);
    EXPECT_EQ(SetExcelColumn(*dm, id("Birthday"), "C", offered), TMappingEdit::Stored);
    // None of the stopped runs stored anything.
    EXPECT_EQ(count(group), 0);

    // Rows 1 to 10; rows 8 and 9 are empty, the others hold no valid number
    // apart from three.
    TImportResult r = run(dataFile("kinds.xls"), TImportForm::Custom);
    ASSERT_EQ(r.Result, TImportResult::Succeeded) << r.Error.toStdString();
    EXPECT_EQ(counts(r), "3 imported, 10 total, 7 invalid, 0 duplicates");
    EXPECT_EQ(rows(group, {"MobileNumber", "Name", "Birthday"}),
              QStringList({"13800138000|张三|2023-03-15", "13900139000|李四|2023-03-15",
                           "13700137000|x|1900-02-28"}));

    // Without a header row the column names are one more invalid row.
    const int second = TCustomerType::AddType(*dm, 0, "无表头");
    // Start row 0 treats the header as data, adding one row that counts as invalid.
    r = run(dataFile("kinds.xls"), TImportForm::Custom, 0, second);
    EXPECT_EQ(counts(r), "3 imported, 11 total, 8 invalid, 0 duplicates");
    ASSERT_TRUE(r.Refused);
    QString error;
    ASSERT_TRUE(r.Refused->Save(path("kinds-refused.xlsx"), &error)) << error.toStdString();
    const QStringList saved = sheetRows(path("kinds-refused.xlsx"));
    // No header row of its own: the first refused row comes first.
    ASSERT_FALSE(saved.isEmpty());
    // The header row is refused as data and saved first, with the reason in column F, just after
    // the five columns read.
    EXPECT_EQ(saved.first(), "0:手机号码|姓名|生日|||手机号码无效");
}

// The reason goes after the columns the rows use and the import reads; a
// workbook ends at XFD, so a stray cell there leaves the reason in the first
// free column after the read ones.
TEST(RefusedRows, ReasonColumn) {
    // 16383 is the zero-based index of XFD, the last workbook column.
    const int xfd = 16383;
    QStringList farRow(xfd + 1);
    farRow[0] = "13800000001";
    farRow[xfd] = "far";
    QStringList jAndFar = farRow;
    jAndFar[9] = "J";
    // allFromC fills every column from C to XFD, so no column after the layout is free.
    QStringList allFromC(xfd + 1, "x");
    allFromC[0] = allFromC[1] = QString();
    const struct {
        const char* name;
        TTableFileKind kind;
        int layout;
        QList<QStringList> rows;
        int reason;
    } cases[] = {
        {"short rows", TTableFileKind::Workbook, 9, {{"1", "2"}}, 9},
        {"a row past the layout",
         TTableFileKind::Workbook,
         9,
         {{"1", "", "", "", "", "", "", "", "", "", "K"}},
         11},
        {"A and XFD", TTableFileKind::Workbook, 9, {farRow}, 9},
        {"J used too", TTableFileKind::Workbook, 9, {farRow, jAndFar}, 10},
        {"no free column", TTableFileKind::Workbook, 2, {allFromC}, xfd},
        {"text has no last column", TTableFileKind::Text, 9, {farRow}, xfd + 1},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the layout width, 9 for the standard layout; the reason goes
        // after whichever is wider, the layout or the columns the rows use, skipping a stray far
        // cell. A row reaching K gives 11, and J used gives 10. A text file has no last column, so
        // the reason follows XFD.
        TRefusedRows refused(c.kind, c.layout);
        refused.SetHeader({"手机号码"});
        for (const QStringList& row : c.rows)
            ASSERT_TRUE(refused.Add(row, TRefusal::InvalidNumber));
        EXPECT_EQ(refused.ReasonColumn(), c.reason);
        // Only workbooks are saved and read back; text cases check the column number alone.
        if (c.kind != TTableFileKind::Workbook)
            continue;
        const QString file = dir.filePath(QStringLiteral("%1.xlsx").arg(c.name));
        QString error;
        ASSERT_TRUE(refused.Save(file, &error)) << error.toStdString();
        const QStringList cells = usedCells(file);
        // The reason title must be in row 0 and the reason in row 1, both at the computed column.
        EXPECT_TRUE(cells.contains(QStringLiteral("0,%1 未导入原因").arg(c.reason)));
        EXPECT_TRUE(cells.contains(QStringLiteral("1,%1 手机号码无效").arg(c.reason)));
    }
}

// A row with cells in A and XFD is two cells, not 16,384, while it waits and
// when it is saved; the saved rows import again as they are.
TEST_F(ImportTest, RefusedRowsKeepOnlyTheirUsedCells) {
    const auto inl = [](const QByteArray& ref, const QByteArray& text) {
        return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    QByteArray sheet = "<row r=\"1\">" + inl("A1", "手机号码") + inl("B1", "姓名") + "</row>";
    // Each of the 200 data rows has a mobile in A, a name in B and a stray cell in XFD.
    const int rowsOut = 200;
    for (int i = 2; i < rowsOut + 2; ++i) {
        const QByteArray n = QByteArray::number(i);
        sheet += "<row r=\"" + n + "\">" + inl("A" + n, QByteArray::number(13800010000LL + i)) +
                 inl("B" + n, "名" + n) + inl("XFD" + n, "far") + "</row>";
    }
    const QString file = path("far.xlsx");
    ASSERT_TRUE(WriteZip(file, MinimalXlsx(sheet)));
    EXPECT_EQ(counts(run(file, TImportForm::StdExcel)),
              "200 imported, 200 total, 0 invalid, 0 duplicates");

    // Again: every row is left out, and waits in a temporary file.
    QTemporaryDir spillDir;
    // EnvGuard puts TMPDIR back when the test ends, and the next line points it at spillDir so any
    // temporary file can be measured there.
    EnvGuard env({"TMPDIR"});
    qputenv("TMPDIR", QFile::encodeName(spillDir.path()));
    const TImportResult r = run(file, TImportForm::StdExcel);
    ASSERT_EQ(r.Result, TImportResult::Succeeded) << r.Error.toStdString();
    // The second run of the same file makes all 200 numbers duplicates.
    EXPECT_EQ(counts(r), "0 imported, 200 total, 0 invalid, 200 duplicates");
    ASSERT_TRUE(r.Refused);
    const QString refused = path("far-refused.xlsx");
    QString error;
    ASSERT_TRUE(r.Refused->Save(refused, &error)) << error.toStdString();
    // Saving gave the temporary file its name.
    qint64 spilled = 0;
    for (const QFileInfo& f : QDir(spillDir.path()).entryInfoList(QDir::Files))
        spilled += f.size();
    EXPECT_GT(spilled, 0);
    // Under 100 bytes per row shows the temporary file held only the used cells, far below what
    // 16,384 cells per row would take.
    EXPECT_LT(spilled, 100 * rowsOut);

    const QStringList cells = usedCells(refused);
    // The reason lands in J, index 9, after the nine layout columns; XFD is not taken as a used
    // column.
    EXPECT_EQ(cells.mid(0, 7),
              QStringList({"0,0 手机号码", "0,1 姓名", "0,9 未导入原因", "1,0 13800010002",
                           "1,1 名2", "1,9 手机号码重复", "1,16383 far"}));
    // The header row has three cells and each refused row has four: A, B, the reason and XFD.
    EXPECT_EQ(cells.size(), 3 + 4 * rowsOut);

    const int again = TCustomerType::AddType(*dm, 0, "再导入");
    EXPECT_EQ(counts(run(refused, TImportForm::StdExcel, 1, again)),
              "200 imported, 200 total, 0 invalid, 0 duplicates");
    // Re-imported into a new group, all rows come back, and Memo stays empty because the reason
    // column is not read.
    EXPECT_EQ(rows(again, {"MobileNumber", "Name", "Memo"}).first(), "13800010002|名2|");
}

// A file without a data row is refused, as on choosing it, and changes nothing.
TEST_F(ImportTest, FilesWithoutDataAreRefused) {
    // EXPECT_TRUE is used instead of ASSERT because the lambda has to return the path.
    const auto file = [&](const char* name, const QByteArray& bytes) {
        const QString f = path(name);
        EXPECT_TRUE(writeFile(f, bytes));
        return f;
    };
    const QByteArray header = StdTitles().join('\t').toUtf8();
    const QString headerOnly = path("header.xlsx");
    ASSERT_TRUE(WriteXlsx(headerOnly, {StdTitles()}));
    const QString noSheet = path("nosheet.xlsx");
    Parts parts = MinimalXlsx({});
    // The second part of MinimalXlsx is replaced with a workbook that declares no sheets.
    parts[1].second =
        "<workbook "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>";
    ASSERT_TRUE(WriteZip(noSheet, parts));
    const struct {
        const char* name;
        QString file;
        TImportForm form;
        TImportResult::Kind result;
    } cases[] = {
        {"empty text", file("empty.txt", ""), TImportForm::StdText, TImportResult::NoData},
        {"one byte", file("one.txt", "1"), TImportForm::StdText, TImportResult::NoData},
        {"header only", file("header.txt", header + "\r\n"), TImportForm::StdText,
         TImportResult::NoData},
        {"header and blank lines", file("blank.txt", header + "\r\n\r\n \t \r\n"),
         TImportForm::StdText, TImportResult::NoData},
        {"header-only sheet", headerOnly, TImportForm::StdExcel, TImportResult::NoData},
        {"no sheet", noSheet, TImportForm::StdExcel, TImportResult::NoData},
        {"one byte named .xlsx", file("one.xlsx", "1"), TImportForm::StdExcel,
         TImportResult::CannotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TImportResult r = run(c.file, c.form);
        EXPECT_EQ(r.Result, c.result);
        if (c.result == TImportResult::NoData) {
            EXPECT_EQ(ImportFailureText(r), "选择的文件无数据！");
        }
        EXPECT_FALSE(r.Refused);
        EXPECT_EQ(count(group), 0);
        // A transaction depth of 0 shows no transaction was left open by the refused import.
        EXPECT_EQ(dm->UniConnection1.transactionDepth(), 0);
    }
}

// Reading that stops part-way, through damage or a limit, leaves nothing of
// the import behind.
TEST_F(ImportTest, AFileThatFailsPartWayImportsNothing) {
    // The existing customer must be the only row left after every failed run.
    add(group, {"13900000001", "原有"});
    QByteArray sheet =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>手机号码</t></is></c></row>";
    // Several read chunks, so that the limit is hit after rows were handed out.
    for (int i = 2; i < 3000; ++i)
        sheet += "<row r=\"" + QByteArray::number(i) + "\"><c r=\"A" + QByteArray::number(i) +
                 "\"><v>" + QByteArray::number(13800000000LL + i) + "</v></c></row>";
    const QString whole = path("whole.xlsx");
    ASSERT_TRUE(WriteZip(whole, MinimalXlsx(sheet)));
    const QString cutSheet = path("cut-sheet.xlsx");
    // The archive is valid, but the sheet XML inside stops mid-row; reading fails after rows were
    // already handed out.
    ASSERT_TRUE(WriteZip(cutSheet, MinimalXlsx(sheet.left(sheet.size() / 2))));
    const QString cutFile = path("cut-file.xlsx");
    // Cutting the file itself breaks the archive, so the import cannot open it.
    ASSERT_TRUE(writeFile(cutFile, readFile(whole).left(int(QFileInfo(whole).size() / 2))));
    TWorkbookLimits small;
    // The sheet part size limit is half the sheet, so reading stops part-way, after earlier
    // chunks.
    small.SheetPartBytes = sheet.size() / 2;

    const struct {
        const char* name;
        QString file;
        TWorkbookLimits limits;
        TImportResult::Kind result;
    } cases[] = {
        {"sheet cut mid-row", cutSheet, {}, TImportResult::Failed},
        {"limit hit half-way", whole, small, TImportResult::Failed},
        {"file cut in half", cutFile, {}, TImportResult::CannotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TImportResult r = run(c.file, TImportForm::StdExcel, 1, 0, c.limits);
        EXPECT_EQ(r.Result, c.result);
        EXPECT_FALSE(r.Error.isEmpty());
        EXPECT_EQ(rows(group, {"Name"}), QStringList("原有"));
        EXPECT_EQ(dm->UniConnection1.transactionDepth(), 0);
    }
    // The whole file, read without a limit, imports rows 2 to 2999, which is 2998 customers.
    EXPECT_EQ(counts(run(whole, TImportForm::StdExcel)),
              "2998 imported, 2998 total, 0 invalid, 0 duplicates");
}

TEST_F(ImportTest, PreviewShowsTheFirstThreeDataRows) {
    const QString text = path("preview.txt");
    // The lines end in LF only and a blank line follows the header.
    writeText(text,
              StdTitles().join('\t') +
                  "\n\n13800000001\t 张三 \n13800000002\n13800000003\t王五\n13800000004\t赵六\n");
    const auto find = [](const std::vector<TPreviewColumn>& columns, const char* title) {
        for (const TPreviewColumn& c : columns)
            if (c.Title == title)
                return c.Values;
        return QStringList();
    };
    // From start row 1 the blank line is skipped, the first three data rows are shown trimmed, and
    // a missing name shows as empty.
    auto columns = PreviewText(*dm, text, 1);
    EXPECT_EQ(find(columns, "手机号码"),
              QStringList({"13800000001", "13800000002", "13800000003"}));
    EXPECT_EQ(find(columns, "姓名"), QStringList({"张三", "", "王五"}));
    EXPECT_EQ(find(columns, "性别"), QStringList()); // no column in the layout
    columns = PreviewText(*dm, text, 0);
    // From row 0 the header itself is the first data row.
    EXPECT_EQ(find(columns, "姓名"), QStringList({"姓名", "张三", ""}));
    EXPECT_EQ(ProbeTextFile(text, 1), TTextProbe::HasData);
    // From start row 5 nothing remains to read.
    EXPECT_EQ(ProbeTextFile(text, 5), TTextProbe::NoData);
    EXPECT_EQ(ProbeTextFile(path("missing.txt"), 1), TTextProbe::CannotOpen);

    TWorkbookReader reader;
    ASSERT_TRUE(reader.Open(dataFile("kinds.xls")));
    ResetExcelColumns(*dm);
    const auto mapping = LoadMappingRows(*dm);
    ASSERT_TRUE(mapping);
    for (const TMappingRow& row : *mapping) {
        if (row.FieldName == "Birthday") {
            // Birthday is mapped to C, offering only A to C.
            ASSERT_EQ(SetExcelColumn(*dm, row.ID, "C", {"A", "B", "C"}), TMappingEdit::Stored);
        }
    }
    columns = PreviewSheet(*dm, reader, TImportForm::Custom, 1);
    // Through the mapping the birthday cells are converted, and the third row's value becomes the
    // zero date.
    EXPECT_EQ(find(columns, "生日"), QStringList({"2023-03-15", "2023-03-15", "1899-12-30"}));
    columns = PreviewSheet(*dm, reader, TImportForm::StdExcel, 6);
    // In the standard form column A is the mobile column, so a date cell there shows its date-time
    // text unchanged.
    EXPECT_EQ(find(columns, "手机号码"), QStringList({"13700137000", "2023-03-16 00:00:00", ""}));
}

} // namespace

// Another seat deleted the group while the file was chosen: nothing lands in it.
TEST_F(ImportTest, AGroupDeletedMeanwhileTakesNothing) {
    const QString file = path("gone.txt");
    writeText(file, StdTitles().join('\t') + "\r\n13800000001\t张三\r\n13800000002\t李四\r\n");
    // The group is removed straight from the table before the import starts.
    ASSERT_TRUE(dm->UniConnection1.exec(
        QStringLiteral("delete from CustomerTypeInfo where ID=%1").arg(group)));

    const TImportResult r = run(file, TImportForm::StdText);
    EXPECT_EQ(r.Result, TImportResult::Failed);
    EXPECT_EQ(ImportFailureText(r), "导入失败>>该分组已被删除");
    EXPECT_EQ(count(group), 0);
    // Beyond the group itself, CustomerInfo is empty, so no row landed anywhere.
    EXPECT_EQ(::column(dm->UniConnection1, "select count(*) from CustomerInfo"), QStringList("0"));
    EXPECT_EQ(dm->UniConnection1.transactionDepth(), 0);
}
