/*
 * Checks the table writer by writing workbooks and text files and reading them back with the
 * workbook and text readers. A writer takes any number of AddTable calls followed by Finish. The
 * tests expect the target to change only on a successful Finish, an earlier file to survive any
 * failure, and no ".part" file to be left behind. MakeSheetName's rules for sheet names are pinned
 * down case by case.
 */
#include "files/uTableWriter.h"
#include "files/uVelkTextReader.h"
#include "files/uWorkbookReader.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SheetNames, MadeValidAndUnique) {
    // A name of 40 is cut to 31 units; when those 31 are taken, 27 plus " (2)" makes 31 again.
    // After 30 units, a surrogate pair or an e with its combining accent would end at unit 32, and
    // a cut at 31 would split it, so the result is 30. After 30 b's, a cut at 31 would end on an
    // apostrophe, which is dropped.
    const QString thirty(30, 'a');
    struct Case {
        QString wanted;
        QStringList taken;
        QString expected;
    } cases[] = {
        {"客户", {}, "客户"},
        {"a[b]c:d*e?f/g\\h", {}, "a_b_c_d_e_f_g_h"},
        {"'quoted'", {}, "quoted"},
        {"''", {}, "Sheet1"},
        {"", {"Sheet1", "Sheet2"}, "Sheet3"},
        {"", {"Sheet2"}, "Sheet3"},
        {"VIP", {"vip"}, "VIP (2)"},
        {"VIP", {"vip", "VIP (2)"}, "VIP (3)"},
        {"history", {}, "history (2)"},
        {QString(40, 'x'), {}, QString(31, 'x')},
        {QString(40, 'x'), {QString(31, 'x')}, QString(27, 'x') + " (2)"},
        // a character of two UTF-16 units is never split
        {thirty + QStringLiteral("𠀀"), {}, thirty},
        // nor a letter from its accent
        {thirty + QStringLiteral("e\u0301"), {}, thirty},
        {QString(30, 'b') + "'x", {}, QString(30, 'b')},
        {"tab\there", {}, "tab_here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted.toStdString());
        // Names are compared without regard to case: a taken "vip" turns "VIP" into "VIP (2)".
        // "history" gets a suffix though no taken name matches it, and an empty or all-quote name
        // gets a SheetN name.
        EXPECT_EQ(MakeSheetName(c.wanted, c.taken), c.expected);
    }
}

// Every sheet's cells as text rows, header included.
QList<QStringList> readSheet(TWorkbookReader& reader, int sheet) {
    QList<QStringList> rows;
    EXPECT_TRUE(reader.ReadRows(sheet, [&](const TWorkbookRow& row) {
        // Adds an empty row for each skipped index, so with the zero-based Index, row n sits at
        // position n and gaps keep their place.
        while (rows.size() < row.Index)
            rows << QStringList();
        QStringList texts;
        for (const TWorkbookCell& cell : row.Cells)
            texts << cell.Text;
        rows << texts;
        return true;
    })) << reader.Error().toStdString();
    return rows;
}

class TableWriterTest : public ::testing::Test {
protected:
    QString path(const char* name) { return m_dir.filePath(QString::fromUtf8(name)); }
    QStringList leftovers() {
        // Matches any file whose name holds ".part", hidden ones included.
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".part");
    }
    QTemporaryDir m_dir;
};

TEST_F(TableWriterTest, WorkbookRoundTripKeepsEveryText) {
    const QStringList titles = {"手机号码", "姓名", "生日", "备注"};
    // Each value is text a workbook could alter: leading zeros, number-like text, a formula, XML
    // specials, an already escaped entity, _xHHHH_ sequences, tab, newline, control characters and
    // characters outside the BMP. All must read back unchanged.
    const QList<QStringList> first = {
        {"13800138000", "张三", "1990-05-01", " 前后空格 "},
        {"00123", "", "0.1", "=1+1"},
        {"1e5", "O'Brien & <Co>", "TRUE", QStringLiteral("𠀀😀")},
        {"", "only second"},
        {"_x0041_", "a\tb", "line\nbreak", "_X005f_x0041_"},
        {QStringLiteral("ctl\u0001\u001F"), "&amp;", "\"q\""},
    };
    const QString longest(kCellMaxChars, QChar(u'长'));
    const QList<QStringList> second = {{"13900139000", longest}};
    const QString file = path("out.xlsx");
    auto writer = CreateTableWriter(file, TTableFileKind::Workbook);
    ASSERT_TRUE(writer->AddTable("A组", titles, ListRowSource(first)))
        << writer->Error().toStdString();
    // "a组" differs from "A组" only in case, so it becomes "a组 (2)"; the nameless table becomes
    // Sheet3.
    ASSERT_TRUE(writer->AddTable("a组", titles, ListRowSource(second)));
    ASSERT_TRUE(writer->AddTable("", titles, ListRowSource({})));
    ASSERT_TRUE(writer->Finish()) << writer->Error().toStdString();
    // Six rows plus one: title rows are not counted and the empty table adds none.
    EXPECT_EQ(writer->RowsWritten(), 7);
    EXPECT_TRUE(leftovers().isEmpty());

    TWorkbookReader reader;
    ASSERT_TRUE(reader.Open(file)) << reader.Error().toStdString();
    EXPECT_EQ(reader.SheetNames(), QStringList({"A组", "a组 (2)", "Sheet3"}));
    QList<QStringList> expected = {titles};
    for (QStringList row : first) {
        // A trailing empty cell reads back as no cell, so the expected row drops it, while an
        // empty cell before a filled one stays.
        while (!row.isEmpty() && row.last().isEmpty())
            row.removeLast();
        expected << row;
    }
    EXPECT_EQ(readSheet(reader, 0), expected);
    const QList<QStringList> secondSheet = readSheet(reader, 1);
    EXPECT_EQ(secondSheet.value(1).value(0), "13900139000");
    EXPECT_TRUE(secondSheet.value(1).value(1) == longest);
    EXPECT_EQ(readSheet(reader, 2), QList<QStringList>({titles}));
}

TEST_F(TableWriterTest, FailuresKeepTheOldFile) {
    const QString file = path("keep.xlsx");
    ASSERT_TRUE(writeFile(file, "old"));
    struct Case {
        const char* name;
        TTableFileKind kind;
        QList<QStringList> rows;
    } cases[] = {
        {"cell too long for a workbook",
         TTableFileKind::Workbook,
         {{"ok"}, {QString(kCellMaxChars + 1, 'x')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = CreateTableWriter(file, c.kind);
        EXPECT_FALSE(writer->AddTable("s", {"t"}, ListRowSource(c.rows)));
        EXPECT_FALSE(writer->Error().isEmpty());
        EXPECT_FALSE(writer->Finish());
        writer.reset();
        EXPECT_EQ(readFile(file), "old");
        EXPECT_TRUE(leftovers().isEmpty());
    }
    // A folder that vanished before the workbook is closed: the close fails.
    const QString gone = path("gone");
    ASSERT_TRUE(QDir().mkpath(gone));
    auto writer = CreateTableWriter(gone + "/x.xlsx", TTableFileKind::Workbook);
    ASSERT_TRUE(writer->AddTable("s", {"t"}, ListRowSource({{"v"}})));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    EXPECT_FALSE(writer->Finish());
    EXPECT_FALSE(writer->Error().isEmpty());
    // A folder that does not exist fails at once, for both kinds.
    for (TTableFileKind kind : {TTableFileKind::Workbook, TTableFileKind::Text}) {
        auto w = CreateTableWriter(path("no/such/dir/x"), kind);
        // The && calls Finish only when AddTable succeeded, so the failure may come from either
        // step.
        EXPECT_FALSE(w->AddTable("s", {"t"}, ListRowSource({{"v"}})) && w->Finish());
        EXPECT_FALSE(w->Error().isEmpty());
    }
}

// One more row than a sheet holds: the customer export fails, the records
// export goes on in a second sheet.
TEST_F(TableWriterTest, RowsPastOneSheet) {
    const int rows = kSheetMaxRows; // plus the title row
    // Each call makes a new generator counting 1 to rows. With the title row that is kSheetMaxRows
    // plus one rows, one more than a sheet holds.
    const auto source = [&]() {
        return [i = 0, rows](QStringList& values) mutable {
            if (i >= rows)
                return false;
            values = QStringList{QString::number(++i)};
            return true;
        };
    };
    const QString failing = path("fail.xlsx");
    auto writer = CreateTableWriter(failing, TTableFileKind::Workbook, TSheetOverflow::Fail);
    EXPECT_FALSE(writer->AddTable("客户", {"n"}, source()));
    EXPECT_FALSE(writer->Finish());
    EXPECT_FALSE(QFile::exists(failing));

    const QString going = path("go.xlsx");
    writer = CreateTableWriter(going, TTableFileKind::Workbook, TSheetOverflow::Continue);
    ASSERT_TRUE(writer->AddTable("记录", {"n"}, source()));
    ASSERT_TRUE(writer->Finish()) << writer->Error().toStdString();
    TWorkbookReader reader;
    ASSERT_TRUE(reader.Open(going));
    EXPECT_EQ(reader.SheetNames(), QStringList({"记录", "记录 (2)"}));
    // The second sheet repeats the title and holds only the last number.
    EXPECT_EQ(readSheet(reader, 1), QList<QStringList>({{"n"}, {QString::number(rows)}}));
    const auto range = reader.UsedRange(0);
    ASSERT_TRUE(range.has_value());
    // LastRow is zero-based, so kSheetMaxRows minus one means the first sheet is full.
    EXPECT_EQ(range->LastRow, kSheetMaxRows - 1);
}

TEST_F(TableWriterTest, TextFileLayout) {
    const QString file = path("out.txt");
    ASSERT_TRUE(writeFile(file, "old"));
    auto writer = CreateTableWriter(file, TTableFileKind::Text);
    ASSERT_TRUE(writer->AddTable("A", {"手机号码", "姓名", "生日"},
                                 ListRowSource({{"13800138000", "张三", ""}, {"", "", "x"}})));
    ASSERT_TRUE(writer->AddTable("B", {"手机号码", "姓名", "生日"},
                                 ListRowSource({{"13900139000", "a\tb\r\nc"}})));
    EXPECT_EQ(readFile(file), "old"); // nothing replaced before Finish
    ASSERT_TRUE(writer->Finish()) << writer->Error().toStdString();
    // One UTF-8 mark and one title line cover both tables, with tab separators and CR LF line
    // ends. A row with fewer values than titles gets no trailing tabs. A tab, CR or LF inside a
    // cell each becomes a space, so "a\tb\r\nc" turns into "a b  c".
    EXPECT_EQ(readFile(file), QByteArray("\xEF\xBB\xBF"
                                         "手机号码\t姓名\t生日\r\n"
                                         "13800138000\t张三\t\r\n"
                                         "\t\tx\r\n"
                                         "13900139000\ta b  c\r\n"));
    // The text reader gives the lines back.
    TVelkTextReader reader(file);
    ASSERT_TRUE(reader.Open());
    QString line;
    QStringList lines;
    while (reader.ReadLine(line))
        lines << line;
    // Index 0 is the title line with the mark already gone; the tab before an empty last cell is
    // kept.
    EXPECT_EQ(lines.value(1), "13800138000\t张三\t");
    EXPECT_EQ(lines.size(), 4);
}

} // namespace
