/*
 * Tests for collecting mobile numbers from text lines and from spreadsheet columns into a list
 * that holds each number once. collect drives CollectNumbers through a callback that hands out one
 * line per call. It seeds a TMobileNoDict with the numbers already listed, so the dictionary and
 * the list start in step. The SheetNumbers fixture writes a small workbook with WriteSheetCells
 * and opens it in a TWorkbookReader, which SheetColumns, FirstColumnWithNumber and
 * CollectNumbersFromSheet then read.
 */
#include "files/uWorkbookReader.h"
#include "sending/uMobileNoFilter.h"
#include "support/SheetFiles.h"
#include "support/TestSupport.h"
#include "tools/uNumberImport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns list as CollectNumbers leaves it; the dictionary starts with list's entries, so those
// count as already seen and are not appended again.
QStringList collect(const QStringList& lines, QStringList list = {}) {
    TMobileNoDict dict;
    for (const QString& n : list)
        dict.insert(n);
    qsizetype at = 0;
    CollectNumbers(
        [&](QString& line) {
            // Returning false once every line has been handed out ends the collection; at advances
            // by one on each call that returns true.
            if (at >= lines.size())
                return false;
            line = lines[at++];
            return true;
        },
        list, dict);
    return list;
}

TEST(NumberImport, LinesGiveTrimmedNumbersOnce) {
    const struct {
        const char* name;
        QStringList lines;
        QStringList before;
        QStringList after;
    } cases[] = {
        {"bare, blanks around, two in a longer line",
         {"13800000001", "  13800000001\t", "张三13800000002，李四13800000003"},
         {},
         {"13800000001", "13800000002", "13800000003"}},
        {"eleven characters that are no number: the filter is not tried",
         {"23800000001", "x1380000000", "1380000000a"},
         {},
         {}},
        {"shorter lines and blank lines give nothing", {"1380000000", "", "   "}, {}, {}},
        {"a ten-digit run inside a longer line is no number",
         {"ab13800000004cd1390000000ef13700000005"},
         {},
         {"13800000004", "13700000005"}},
        {"numbers already listed are not added again",
         {"13800000001", "13800000009"},
         {"13800000001"},
         {"13800000001", "13800000009"}},
    };
    // Each case compares the whole resulting list, order included: numbers found are appended
    // after those given in before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect(c.lines, c.before), c.after);
    }
}

class SheetNumbers : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.filePath("numbers.xlsx");
        // Row 0 is a header with captions only in B and C. Below it, row 1 has a number only
        // inside C's text. Row 2 pads B with spaces and repeats 13800000001 in D, row 3's D is ten
        // digits long, and row 4's B is a numeric cell rather than text.
        ASSERT_TRUE(WriteSheetCells(
            file,
            {
                {QString(), QString("手机"), QString("备注")},
                {QString("a"), QString("x"), QString("请拨13800000003"), QString("13800000004")},
                {QString("13800000001"), QString(" 13800000002 "), QString("13800000003"),
                 QString("13800000001")},
                {QString(), QString("13800000002"), QString(), QString("1390000000")},
                {QString(), 13800000005.0},
            },
            "号码", 1));
        ASSERT_TRUE(reader.Open(file)) << reader.Error().toStdString();
    }
    QTemporaryDir dir;
    QString file;
    TWorkbookReader reader;
};

TEST_F(SheetNumbers, ColumnsAndTheirCaptions) {
    const auto columns = SheetColumns(reader, 0);
    ASSERT_TRUE(columns);
    QStringList captions;
    QList<int> indexes;
    for (const TSheetColumn& c : *columns) {
        // A caption is the column letter, with the header text in parentheses where row 0 has one.
        captions << NumberColumnCaption(c.Column, c.Header);
        indexes << c.Column;
    }
    EXPECT_EQ(captions, QStringList({"A", "B(手机)", "C(备注)", "D"}));
    // Row 1: A and B hold no number; C holds one inside its text.
    EXPECT_EQ(FirstColumnWithNumber(reader, 0, indexes), 2);
    // Columns A and B hold numbers lower down, yet the answer is -1, so rows below row 1 do not
    // decide the column.
    EXPECT_EQ(FirstColumnWithNumber(reader, 0, {0, 1}), -1);
    // Sheet 1 has no columns at all, so nothing is found there either.
    EXPECT_EQ(FirstColumnWithNumber(reader, 1, indexes), -1);
    const auto empty = SheetColumns(reader, 1);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST_F(SheetNumbers, ChosenColumnsInTheirOrderHeaderNeverTaken) {
    const struct {
        const char* name;
        QList<int> columns;
        QStringList before;
        QStringList after;
    } cases[] = {
        {"all columns",
         {0, 1, 2, 3},
         {},
         {"13800000001", "13800000002", "13800000005", "13800000003", "13800000004"}},
        {"column order as chosen",
         {3, 1},
         {},
         {"13800000004", "13800000001", "13800000002", "13800000005"}},
        {"the header column alone", {1}, {"13800000002"}, {"13800000002", "13800000005"}},
    };
    // Columns are read whole, one after another in the chosen order, skipping the header row.
    // Trimming and the numeric cell give 13800000002 and 13800000005, while repeats and the
    // ten-digit cell add nothing: all columns give 01, 02, 05 (B), then 03 (C), then 04 (D).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList list = c.before;
        TMobileNoDict dict;
        for (const QString& n : list)
            dict.insert(n);
        QString error;
        ASSERT_TRUE(CollectNumbersFromSheet(reader, 0, c.columns, list, dict, &error))
            << error.toStdString();
        EXPECT_EQ(list, c.after);
    }
    QStringList list;
    TMobileNoDict dict;
    QString error;
    // The workbook has no sheet 5, so the call fails and fills error.
    EXPECT_FALSE(CollectNumbersFromSheet(reader, 5, {0}, list, dict, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
