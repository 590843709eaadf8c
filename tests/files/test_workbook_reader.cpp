/*
 * Tests the workbook reader on xlsx packages built in the test and on stored xls files, checking
 * which kind and text each cell gets, how dates are counted, and which damaged or oversized inputs
 * end in which error. Most tests go through readAll, which opens a file with the given limits,
 * walks every sheet in order and flattens each non-empty cell into a "sheet!row,column kind text"
 * line, so a whole workbook can be compared as one string list. The xlsx tests build their
 * packages with the fixture's write and cellOf over MinimalXlsx and WriteZip. The xls tests read
 * files from the test data directory, and some change compound-file header and directory fields in
 * place through CompoundBytes before reading.
 */
#include "WorkbookFixtures.h"
#include "files/uWorkbookReader.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

// Joins the SMS_TEST_DATA directory literal and a file name, for example "kinds.xls", into the
// path of a stored test file.
QString dataFile(const char* name) {
    return QStringLiteral(SMS_TEST_DATA "/") + QString::fromUtf8(name);
}

// Every used cell of every sheet as "sheet!row,column kind text".
struct ReadAll {
    // True only when Open succeeded and every sheet's walk finished; on failure Error holds the
    // reader's message and the lists hold what was gathered up to the failing sheet.
    bool Ok = false;
    QString Error;
    // Filled right after Open, so it is present even when a later sheet's walk fails.
    QStringList SheetNames;
    // Lines run in sheet order, then in the order the reader hands out rows and cells, so
    // comparisons also check that order.
    QStringList Cells;
    // "sheet!row,column value" of every cell that is not text, to the 15
    // digits a workbook shows (writers round the digits past them apart).
    QStringList Values;
};

// Gives a short name for each cell kind so that failing expectations print words rather than enum
// values; Empty and any value not listed map to "empty".
QString kindName(TCellKind k) {
    switch (k) {
    case TCellKind::Text:
        return "text";
    case TCellKind::Number:
        return "number";
    case TCellKind::Date:
        return "date";
    case TCellKind::Boolean:
        return "boolean";
    case TCellKind::Error:
        return "error";
    default:
        return "empty";
    }
}

// Opens the file, then walks the sheets by index from 0 to the last name, returning at the first
// Open or ReadRows failure with the reader's Error text. A default TWorkbookLimits value is passed
// when the caller gives none.
ReadAll readAll(const QString& path, const TWorkbookLimits& limits = {}) {
    ReadAll r;
    TWorkbookReader reader;
    reader.SetLimits(limits);
    if (!reader.Open(path)) {
        r.Error = reader.Error();
        return r;
    }
    r.SheetNames = reader.SheetNames();
    // Sheet indexes follow the order of SheetNames, so the "s" in every line is the sheet's
    // position in that list.
    for (int s = 0; s < r.SheetNames.size(); ++s) {
        const bool ok = reader.ReadRows(s, [&](const TWorkbookRow& row) {
            // Empty cells are skipped, yet the column index c still counts them, so a cell after
            // gaps keeps its real column.
            for (int c = 0; c < row.Cells.size(); ++c)
                if (row.Cells[c].Kind != TCellKind::Empty)
                    r.Cells << QStringLiteral("%1!%2,%3 %4 %5")
                                   .arg(s)
                                   .arg(row.Index)
                                   .arg(c)
                                   .arg(kindName(row.Cells[c].Kind), row.Cells[c].Text);
            // Picks the kinds that order after Text in TCellKind and prints their Value to 15
            // significant digits; for example, a serial of 45000.5 prints as "45000.5".
            for (int c = 0; c < row.Cells.size(); ++c)
                if (row.Cells[c].Kind > TCellKind::Text)
                    r.Values << QStringLiteral("%1!%2,%3 %4")
                                    .arg(s)
                                    .arg(row.Index)
                                    .arg(c)
                                    .arg(row.Cells[c].Value, 0, 'g', 15);
            // Returning true asks the reader for the next row; a false return would end the walk
            // early.
            return true;
        });
        // A failed walk ends the whole read, so later sheets are never visited and Ok stays false.
        if (!ok) {
            r.Error = reader.Error();
            return r;
        }
    }
    r.Ok = true;
    return r;
}

// Fixture that writes each test workbook into its own temporary directory, which is removed
// together with the fixture.
class XlsxTest : public ::testing::Test {
protected:
    // Numbers each file with a growing counter (book1.xlsx, book2.xlsx, …), so every call within a
    // test gets a new file. A failed write is only an expectation failure, and the path is
    // returned anyway.
    QString write(const Parts& parts, zip_int32_t method = ZIP_CM_DEFLATE) {
        const QString path = m_dir.filePath(QStringLiteral("book%1.xlsx").arg(++m_count));
        EXPECT_TRUE(WriteZip(path, parts, method));
        return path;
    }
    // The single cell A1 of a sheet holding cellXml.
    TWorkbookCell cellOf(const QByteArray& cellXml, const QByteArray& styles = {},
                         const QByteArray& workbookPr = {}, const QByteArray& strings = {}) {
        // Wraps the cell XML in a single row 1 and passes the optional shared strings, styles and
        // workbook properties through to MinimalXlsx in that order.
        const QString path =
            write(MinimalXlsx("<row r=\"1\">" + cellXml + "</row>", strings, styles, workbookPr));
        TWorkbookReader reader;
        TWorkbookCell cell;
        EXPECT_TRUE(reader.Open(path)) << reader.Error().toStdString();
        // The callback copies column 0 of each row it is handed; if the reader hands out no row,
        // the default-constructed cell is returned.
        EXPECT_TRUE(reader.ReadRows(0, [&](const TWorkbookRow& row) {
            cell = row.Cell(0);
            return true;
        })) << reader.Error().toStdString();
        return cell;
    }
    // Holds every file write makes; m_count below only makes their names unique.
    QTemporaryDir m_dir;
    int m_count = 0;
};

// Cell style index s picks the s-th xf of cellXfs: 0→format 0, 1→14, 2→22, 3→21, 4 to 11→164 to
// 171, 12→4, 13→31, 14→47. Only 15 xfs exist although count says 99, so s="99" names no style. The
// single cellStyleXfs entry carries format 14 but is not a cell style, and s="0" still reads as a
// plain number.
const QByteArray kStyles =
    "<numFmts count=\"1\">"
    "<numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot;day&quot;\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"[Red]0.00;[Blue]-0.00\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"h:mm AM/PM\"/>"
    "<numFmt numFmtId=\"168\" formatCode=\"[h]:mm:ss\"/>"
    "<numFmt numFmtId=\"169\" formatCode=\"mmm\\-yy\"/>"
    "<numFmt numFmtId=\"170\" formatCode=\"yyyy/m/d h:mm\"/>"
    "<numFmt numFmtId=\"171\" formatCode=\"@\"/>"
    "</numFmts>"
    "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs count=\"99\">"
    "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf numFmtId=\"21\"/>"
    "<xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"167\"/>"
    "<xf numFmtId=\"168\"/><xf numFmtId=\"169\"/><xf numFmtId=\"170\"/><xf numFmtId=\"171\"/>"
    "<xf numFmtId=\"4\"/><xf numFmtId=\"31\"/><xf numFmtId=\"47\"/>"
    "</cellXfs>";

// Each case is one A1 cell read through cellOf with kStyles. The number texts follow
// 15-significant-digit 'g' formatting: 1E15 gives "1e+15" while 999999999999999 stays whole, and
// 0.30000000000000004 gives "0.3". A date-only format drops the time of 45000.75, while format 22
// rounds 45000.999999 (86399.9 seconds into the day) up to the next midnight. Serials -1 and
// 3000000 stay numbers even with a date style, and a formula without a cached value is empty.
TEST_F(XlsxTest, CellKindsAndTheirTexts) {
    struct Case {
        QByteArray xml;
        TCellKind kind;
        QString text;
    } cases[] = {
        // numbers that look like mobile numbers, and others
        {"<c r=\"A1\"><v>13800138000</v></c>", TCellKind::Number, "13800138000"},
        {"<c r=\"A1\"><v>1.3800138E10</v></c>", TCellKind::Number, "13800138000"},
        {"<c r=\"A1\" t=\"n\"><v>0.30000000000000004</v></c>", TCellKind::Number, "0.3"},
        {"<c r=\"A1\"><v>-3</v></c>", TCellKind::Number, "-3"},
        {"<c r=\"A1\"><v>-0</v></c>", TCellKind::Number, "0"},
        {"<c r=\"A1\"><v>999999999999999</v></c>", TCellKind::Number, "999999999999999"},
        {"<c r=\"A1\"><v>1E15</v></c>", TCellKind::Number, "1e+15"},
        {"<c r=\"A1\"><v>123456789012345678</v></c>", TCellKind::Number, "1.23456789012346e+17"},
        {"<c r=\"A1\"><v>00123</v></c>", TCellKind::Number, "123"},
        {"<c r=\"A1\"><v>1.5E-7</v></c>", TCellKind::Number, "1.5e-07"},
        {"<c r=\"A1\" s=\"12\"><v>1234.5</v></c>", TCellKind::Number, "1234.5"},
        {"<c r=\"A1\" s=\"5\"><v>2.5</v></c>", TCellKind::Number, "2.5"}, // "day" is quoted
        {"<c r=\"A1\" s=\"6\"><v>7</v></c>", TCellKind::Number, "7"},     // [Red] is no day
        {"<c r=\"A1\" s=\"11\"><v>45000</v></c>", TCellKind::Number, "45000"},
        {"<c r=\"A1\" s=\"99\"><v>45000</v></c>", TCellKind::Number, "45000"}, // unknown style
        // dates and times
        {"<c r=\"A1\" s=\"1\"><v>45000</v></c>", TCellKind::Date, "2023-03-15"},
        {"<c r=\"A1\" s=\"1\"><v>45000.75</v></c>", TCellKind::Date, "2023-03-15"},
        {"<c r=\"A1\" s=\"2\"><v>45000.5</v></c>", TCellKind::Date, "2023-03-15 12:00:00"},
        {"<c r=\"A1\" s=\"2\"><v>45000.999999</v></c>", TCellKind::Date, "2023-03-16 00:00:00"},
        {"<c r=\"A1\" s=\"3\"><v>0.75</v></c>", TCellKind::Date, "18:00:00"},
        {"<c r=\"A1\" s=\"4\"><v>45000</v></c>", TCellKind::Date, "2023-03-15"},
        {"<c r=\"A1\" s=\"7\"><v>0.5</v></c>", TCellKind::Date, "12:00:00"},
        {"<c r=\"A1\" s=\"8\"><v>1.25</v></c>", TCellKind::Date, "06:00:00"},
        {"<c r=\"A1\" s=\"9\"><v>45000</v></c>", TCellKind::Date, "2023-03-15"},
        {"<c r=\"A1\" s=\"10\"><v>45000.5</v></c>", TCellKind::Date, "2023-03-15 12:00:00"},
        {"<c r=\"A1\" s=\"13\"><v>45000</v></c>", TCellKind::Date, "2023-03-15"},
        {"<c r=\"A1\" s=\"14\"><v>0.5</v></c>", TCellKind::Date, "12:00:00"},
        // the 1900 system: day 60 is the 29 February that never was
        {"<c r=\"A1\" s=\"1\"><v>1</v></c>", TCellKind::Date, "1900-01-01"},
        {"<c r=\"A1\" s=\"1\"><v>59</v></c>", TCellKind::Date, "1900-02-28"},
        {"<c r=\"A1\" s=\"1\"><v>60</v></c>", TCellKind::Date, "1900-02-29"},
        {"<c r=\"A1\" s=\"1\"><v>61</v></c>", TCellKind::Date, "1900-03-01"},
        {"<c r=\"A1\" s=\"1\"><v>-1</v></c>", TCellKind::Number, "-1"},
        {"<c r=\"A1\" s=\"1\"><v>3000000</v></c>", TCellKind::Number, "3000000"},
        // strings, formulas, booleans, errors
        {"<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> 张三 </t></is></c>",
         TCellKind::Text, " 张三 "},
        {"<c r=\"A1\" "
         "t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r><rPh><t>x</t></rPh></is></c>",
         TCellKind::Text, "ab"},
        {"<c r=\"A1\" t=\"str\"><f>A2&amp;\"\"</f><v>13800138000</v></c>", TCellKind::Text,
         "13800138000"},
        {"<c r=\"A1\"><f>1/3</f><v>0.33333333333333331</v></c>", TCellKind::Number,
         "0.333333333333333"},
        {"<c r=\"A1\" t=\"b\"><v>1</v></c>", TCellKind::Boolean, "TRUE"},
        {"<c r=\"A1\" t=\"b\"><v>0</v></c>", TCellKind::Boolean, "FALSE"},
        {"<c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>", TCellKind::Error, "#DIV/0!"},
        {"<c r=\"A1\" t=\"d\"><v>2023-03-15T12:00:00</v></c>", TCellKind::Date,
         "2023-03-15 12:00:00"},
        {"<c r=\"A1\" t=\"d\"><v>2023-03-15</v></c>", TCellKind::Date, "2023-03-15"},
        {"<c r=\"A1\" s=\"1\"/>", TCellKind::Empty, ""},
        {"<c r=\"A1\"><f>A2</f></c>", TCellKind::Empty, ""},
    };
    // SCOPED_TRACE prints the case's XML with any failure, since every case reads cell A1 and the
    // failures look alike otherwise.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml.toStdString());
        const TWorkbookCell cell = cellOf(c.xml, kStyles);
        EXPECT_EQ(kindName(cell.Kind), kindName(c.kind));
        EXPECT_EQ(cell.Text, c.text);
    }
}

// Checks that Value is always a 1900-system serial. The 1904 system's day 0 is 1904-01-01, which
// is 1900-system day 1462, so a stored 43538.5 gives Value 43538.5 + 1462 = 45000.5 and the text
// 2023-03-15 12:00:00. When date1904 is "false", or the attribute is absent, the stored serial is
// used as it is.
TEST_F(XlsxTest, DateValuesCountIn1900DaysWhateverTheSystem) {
    struct Case {
        QByteArray workbookPr;
        QByteArray value;
        QString text;
        double serial;
    } cases[] = {
        {"", "45000.5", "2023-03-15 12:00:00", 45000.5},
        {"<workbookPr date1904=\"1\"/>", "0", "1904-01-01 00:00:00", 1462},
        {"<workbookPr date1904=\"true\"/>", "43538.5", "2023-03-15 12:00:00", 45000.5},
        {"<workbookPr date1904=\"false\"/>", "43538.5", "2019-03-14 12:00:00", 43538.5},
    };
    // Style 2 uses format 22, so each text carries both date and time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workbookPr.toStdString() + " " + c.value.toStdString());
        const TWorkbookCell cell =
            cellOf("<c r=\"A1\" s=\"2\"><v>" + c.value + "</v></c>", kStyles, c.workbookPr);
        EXPECT_EQ(cell.Kind, TCellKind::Date);
        EXPECT_EQ(cell.Text, c.text);
        EXPECT_DOUBLE_EQ(cell.Value, c.serial);
    }
}

// Shared string items cover rich runs, whose texts are joined, and phonetic runs, which are
// dropped. They also cover _xHHHH_ escapes and entity references.
TEST_F(XlsxTest, SharedStrings) {
    const QByteArray strings =
        "<si><t>plain</t></si>"
        "<si><r><rPr><b/></rPr><t>张</t></r><r><t xml:space=\"preserve\"> 三 </t></r></si>"
        "<si><t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr "
        "fontId=\"1\"/></si>"
        "<si><t>a_x000D_b_x005F_x0041_c_x0041__x00g1_</t></si>"
        "<si><t/></si>"
        "<si><t>&lt;&amp;&gt; &#x4E2D;</t></si>"
        "<si><t>_xD83D__xDE00_</t></si>";
    // Item 3 decodes as follows: _x000D_ becomes a carriage return, _x005F_ is an escaped
    // underscore that leaves "_x0041_" as literal text, the following _x0041_ becomes "A", and
    // _x00g1_ is not hex and stays. In item 6, the two escapes are surrogate halves that join into
    // one supplementary-plane character.
    struct Case {
        int index;
        QString text;
    } cases[] = {
        {0, "plain"},  {1, "张 三 "},
        {2, "東京"},   {3, "a\rb_x0041_cA_x00g1_"},
        {5, "<&> 中"}, {6, QString::fromUtf8("\xF0\x9F\x98\x80")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const TWorkbookCell cell = cellOf(
            "<c r=\"A1\" t=\"s\"><v>" + QByteArray::number(c.index) + "</v></c>", {}, {}, strings);
        EXPECT_EQ(cell.Kind, TCellKind::Text);
        EXPECT_EQ(cell.Text, c.text);
    }
    // An empty string is no used cell; an index past the table is damage.
    const QString path = write(MinimalXlsx(
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>4</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>7</v></c></row>",
        strings));
    // The sheet refers to item 4 (empty), item 0, and item 7. The table holds items 0 to 6, so row
    // 2 must fail the whole read.
    const ReadAll r = readAll(path);
    EXPECT_FALSE(r.Ok);
    // Damaged takes the reason text; here the reason names the shared strings part.
    EXPECT_EQ(r.Error, WorkbookErrors::Damaged(QStringLiteral("共享字符串")));
}

// Rows and cells may lack their r attribute and may use a namespace prefix. A row without r
// follows the previous row, with the first one being row 0, unless its first cell's reference
// names the row, as A6 does. A cell without r follows the previous cell in the row.
TEST_F(XlsxTest, RowsAndCellsWithoutReferencesAndPrefixedNames) {
    const QByteArray sheet =
        "<x:row><x:c t=\"inlineStr\"><x:is><x:t>a</x:t></x:is></x:c><x:c><x:v>1</x:v></x:c></x:row>"
        "<x:row r=\"3\"><x:c r=\"C3\"><x:v>2</x:v></x:c><x:c><x:v>3</x:v></x:c></x:row>"
        "<x:row><x:c r=\"B4\" s=\"0\"/><x:c r=\"E4\"><x:v>4</x:v></x:c></x:row>"
        "<x:row><x:c r=\"A6\"><x:v>5</x:v></x:c></x:row>"
        "<x:row r=\"8\"><x:c r=\"A8\" s=\"1\"/></x:row>";
    // Sheet order comes from the workbook's sheets list, not from sheetId or part names. The first
    // listed sheet resolves through rIdB to sheet2.xml by a relative target with "..", and the
    // second resolves through rIdA to sheet1.xml by an absolute target.
    Parts parts = {
        {"_rels/.rels", RelsXml(Rel("rId1", "officeDocument", "xl/wb.xml"))},
        {"xl/wb.xml",
         "<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships\"><x:sheets>"
         "<x:sheet name=\"客户\" sheetId=\"2\" rel:id=\"rIdB\"/>"
         "<x:sheet name=\"Other\" sheetId=\"1\" rel:id=\"rIdA\"/></x:sheets></x:workbook>"},
        // The first sheet lives in the part named like a second one.
        {"xl/_rels/wb.xml.rels",
         RelsXml(Rel("rIdA", "worksheet", "/xl/worksheets/sheet1.xml") +
                 Rel("rIdB", "worksheet", "worksheets/../worksheets/sheet2.xml"))},
        {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c "
                                     "r=\"A1\"><v>9</v></c></row></sheetData></worksheet>"},
        {"xl/worksheets/sheet2.xml",
         "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<x:dimension ref=\"A1\"/><x:sheetData>" +
             sheet + "</x:sheetData></x:worksheet>"},
    };
    // The dimension ref="A1" claims a single cell, but the cells read go well past it.
    const ReadAll r = readAll(write(parts));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.SheetNames, QStringList({"客户", "Other"}));
    // B4 and A8 are styled but hold no value, so they are absent. Row 3 starts at C3, so its
    // unreferenced next cell lands in column 3.
    EXPECT_EQ(r.Cells,
              QStringList({"0!0,0 text a", "0!0,1 number 1", "0!2,2 number 2", "0!2,3 number 3",
                           "0!3,4 number 4", "0!5,0 number 5", "1!0,0 number 9"}));

    // A new reader over a fresh copy of the same package; UsedRange and ReadRows are checked apart
    // from readAll.
    TWorkbookReader reader;
    ASSERT_TRUE(reader.Open(write(parts)));
    // The range spans rows 0 to 5 and columns 0 to 4. Row 8, which only holds a styled empty cell,
    // does not extend it, and neither does the dimension element.
    const auto range = reader.UsedRange(0);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->FirstRow, 0);
    EXPECT_EQ(range->LastRow, 5);
    EXPECT_EQ(range->FirstColumn, 0);
    EXPECT_EQ(range->LastColumn, 4);
    // A row's cells run to its last used one; the walk can stop early.
    QList<int> rows;
    // The callback logs index and cell count and returns false once four numbers are logged. The
    // walk thus stops after the second row, and ReadRows still reports success.
    ASSERT_TRUE(reader.ReadRows(0, [&](const TWorkbookRow& row) {
        rows << row.Index << int(row.Cells.size());
        return rows.size() < 4;
    }));
    // Row 0 has 2 cells (A, B); row index 2 has 4, because its cells run from column 0 to its last
    // used column 3.
    EXPECT_EQ(rows, QList<int>({0, 2, 2, 4}));
    // Only sheets 0 and 1 exist, so index 2 fails with the no-such-sheet error.
    EXPECT_FALSE(reader.ReadRows(2, [](const TWorkbookRow&) { return true; }));
    EXPECT_EQ(reader.Error(), WorkbookErrors::NoSuchSheet());
}

// Each case puts one bad sheetData into a minimal package; the read must fail with a Damaged
// message rather than skip or clamp the cell. XFD is the 16384th column and 1048576 the last row.
TEST_F(XlsxTest, DamagedSheetsAreErrorsNotGuesses) {
    struct Case {
        const char* name;
        QByteArray sheetData;
    } cases[] = {
        {"column past XFD", "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"},
        {"four letters", "<row r=\"1\"><c r=\"AAAA1\"><v>1</v></c></row>"},
        {"row past the last", "<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>"},
        {"row zero", "<row r=\"0\"><c r=\"A0\"><v>1</v></c></row>"},
        {"row number overflowing", "<row r=\"99999999999999999999\"><c><v>1</v></c></row>"},
        {"cell in another row", "<row r=\"2\"><c r=\"A3\"><v>1</v></c></row>"},
        {"rows out of order",
         "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"},
        {"row repeated",
         "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\"><v>1</v></c></row>"},
        {"cells past XFD without references",
         "<row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>"},
        {"no number", "<row r=\"1\"><c r=\"A1\"><v>12abc</v></c></row>"},
        {"cut short", "<row r=\"1\"><c r=\"A1\"><v>1</v></c>"},
    };
    // Only the Damaged prefix is checked, since the reason differs from case to case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadAll r = readAll(write(MinimalXlsx(c.sheetData)));
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.Error.startsWith(WorkbookErrors::Damaged())) << r.Error.toStdString();
    }
    // The last row and column are still cells.
    const ReadAll last =
        readAll(write(MinimalXlsx("<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>")));
    // The very last cell is in range: XFD1048576 reads as row 1048575, column 16383.
    ASSERT_TRUE(last.Ok) << last.Error.toStdString();
    EXPECT_EQ(last.Cells, QStringList({"0!1048575,16383 number 1"}));
}

// Each package stays under 1 MiB on disk but would inflate or allocate far more. With every cap
// set to 1 MiB, the reader must refuse it with TooLarge, or with Damaged for a document type
// declaration, instead of holding the data.
TEST_F(XlsxTest, HostilePackagesAreRefused) {
    TWorkbookLimits small;
    // The three part caps and the string memory cap are all 1 << 20 = 1,048,576 bytes.
    small.SheetPartBytes = small.StringPartBytes = small.OtherPartBytes = 1 << 20;
    small.StringMemoryBytes = 1 << 20;

    // 64 MB of blanks inflate from about 64 KB.
    const QByteArray blanks(64 << 20, ' ');
    // 64 << 20 blanks after the row push the sheet part far past its cap while deflating to a
    // small zip entry.
    Parts sheetBomb = MinimalXlsx("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + blanks);
    Parts stringBomb = MinimalXlsx("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                                   "<si><t>a</t></si>" + blanks);
    // Under the part cap, over the memory cap (each item keeps its end offset).
    QByteArray manyStrings;
    // 200000 empty items of 5 bytes each make a 1,000,000-byte part, just under the 1,048,576-byte
    // part cap, so only the string memory cap can refuse it.
    for (int i = 0; i < 200000; ++i)
        manyStrings += "<si/>";
    Parts stringCount = MinimalXlsx("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", manyStrings);
    Parts doctype = MinimalXlsx("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    // Entry b expands to ten copies of entry a; the sheet is refused for declaring a document type
    // at all, before any entity is expanded.
    doctype[2].second = "<?xml version=\"1.0\"?><!DOCTYPE lol [<!ENTITY a \"aaaaaaaaaa\">"
                        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                        "<worksheet><sheetData><row><c "
                        "t=\"inlineStr\"><is><t>&b;</t></is></c></row></sheetData></worksheet>";
    struct Case {
        const char* name;
        Parts parts;
        QString error;
    } cases[] = {
        {"sheet bomb", sheetBomb, WorkbookErrors::TooLarge()},
        {"shared strings bomb", stringBomb, WorkbookErrors::TooLarge()},
        {"many shared strings", stringCount, WorkbookErrors::TooLarge()},
        {"document type", doctype,
         WorkbookErrors::Damaged(QStringLiteral("工作表“Sheet1”含有不支持的文档类型声明"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.parts);
        // Confirms the package really is small on disk, so the refusal comes from the inflated
        // size and not from the file's size.
        EXPECT_LT(QFileInfo(path).size(), 1 << 20);
        const ReadAll r = readAll(path, small);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Error, c.error);
    }
}

// Each open element costs the XML parser memory, so nesting is bounded in
// every part, whatever the element; so is what one name or attribute may
// make the parser hold.
TEST_F(XlsxTest, PartsThatWouldGrowTheParserAreRefused) {
    // Builds depth opening tags followed by as many closing tags, for example 3 deep gives
    // "<u><u><u></u></u></u>".
    const auto nest = [](const QByteArray& open, const QByteArray& close, int depth) {
        return open.repeated(depth) + close.repeated(depth);
    };
    // 100000 levels of an element no part knows; the same nesting also appears inside an
    // extension, where unknown names might otherwise be skipped unparsed.
    const QByteArray unknown = nest("<u>", "</u>", 100000);
    const QByteArray extension =
        "<extLst><ext uri=\"{x}\" "
        "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">" +
        nest("<x14:u>", "</x14:u>", 100000) + "</ext></extLst>";
    // The XML of part with more put before its closing tag.
    const auto deep = [&](const QByteArray& part, const QByteArray& closing,
                          const QByteArray& more) {
        // Every case starts from the same package with a shared string, a style and one sheet,
        // then inserts extra XML right before the last occurrence of the closing tag in the chosen
        // part.
        Parts parts = MinimalXlsx("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                                  "<si><t>x</t></si>", "<cellXfs><xf numFmtId=\"0\"/></cellXfs>");
        // Parts are matched by exact zip entry name; the rels parts and _rels/.rels are covered
        // along with the XML parts.
        for (auto& [name, bytes] : parts)
            if (name == part)
                bytes.insert(bytes.lastIndexOf(closing), more);
        return parts;
    };
    const struct {
        QByteArray part;
        QByteArray closing;
        QByteArray more;
        QString title; // how the operator is told of the part
    } cases[] = {
        {"xl/worksheets/sheet1.xml", "</sheetData>", unknown, "工作表“Sheet1”"},
        {"xl/worksheets/sheet1.xml", "</worksheet>", extension, "工作表“Sheet1”"},
        {"xl/workbook.xml", "</workbook>", extension, "工作簿"},
        {"xl/styles.xml", "</styleSheet>", unknown, "样式"},
        {"xl/sharedStrings.xml", "</sst>", unknown, "共享字符串"},
        {"xl/_rels/workbook.xml.rels", "</Relationships>", unknown, "文件目录"},
        {"_rels/.rels", "</Relationships>", unknown, "文件目录"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part.toStdString() + " " + c.more.left(20).toStdString());
        // Every deep package stays under 64 KiB, so depth alone, not size, must trigger the
        // refusal.
        const QString path = write(deep(c.part, c.closing, c.more));
        EXPECT_LT(QFileInfo(path).size(), 64 << 10);
        const ReadAll r = readAll(path);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Error, WorkbookErrors::Damaged(c.title + "嵌套层次过深"));
    }
    // Writers' extensions nest far less.
    const QByteArray shallow =
        "<extLst><ext uri=\"{x}\" "
        "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">" +
        nest("<x14:u>", "</x14:u>", 200) + "</ext></extLst>";
    // 200 levels inside an extension is accepted, and the sheet still reads its shared-string
    // cell.
    const ReadAll ok = readAll(write(deep("xl/worksheets/sheet1.xml", "</worksheet>", shallow)));
    ASSERT_TRUE(ok.Ok) << ok.Error.toStdString();
    EXPECT_EQ(ok.Cells, QStringList("0!0,0 text x"));

    // One attribute of 8 MB: held whole by the parser until its end.
    const Parts wide = MinimalXlsx("<row r=\"1\" spans=\"" + QByteArray(8 << 20, '1') +
                                   "\"><c r=\"A1\"><v>7</v></c></row>");
    // An 8 MiB spans attribute goes over a 1 MiB parser cap and gives TooLarge. Under the default
    // limits the same package reads cell A1 as 7.
    TWorkbookLimits small;
    small.XmlParserBytes = 1 << 20;
    const ReadAll refused = readAll(write(wide), small);
    EXPECT_FALSE(refused.Ok);
    EXPECT_EQ(refused.Error, WorkbookErrors::TooLarge());
    EXPECT_EQ(readAll(write(wide)).Cells, QStringList("0!0,0 number 7"));
}

// Elements count by their namespace: SpreadsheetML's (transitional or
// strict, with or without a prefix) or none. Writers' extensions (extLst,
// markup compatibility) reuse the main names and never override them.
TEST_F(XlsxTest, ExtensionsNeverOverrideMainElements) {
    // Namespace URIs for the transitional and strict main and relationship namespaces, plus one
    // extension namespace reused by the cases below.
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray strictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
    const QByteArray strictRels = "http://purl.oclc.org/ooxml/officeDocument/relationships";
    const QByteArray x15 = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";
    // As Excel writes a workbook in the 1904 date system.
    const QByteArray excel1904 =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<workbook xmlns=\"" +
        main + "\" xmlns:r=\"" + rels +
        "\" "
        "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
        "mc:Ignorable=\"x15 xr\" "
        "xmlns:x15=\"" +
        x15 +
        "\" xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\">"
        "<fileVersion appName=\"xl\" lastEdited=\"7\" lowestEdited=\"7\" rupBuild=\"27328\"/>"
        "<workbookPr date1904=\"1\" defaultThemeVersion=\"166925\"/>"
        "<mc:AlternateContent><mc:Choice Requires=\"x15\"><x15ac:absPath url=\"C:\\Users\\a\\\" "
        "xmlns:x15ac=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac\"/></"
        "mc:Choice></mc:AlternateContent>"
        "<xr:revisionPtr revIDLastSave=\"0\" documentId=\"8_{0}\"/>"
        "<bookViews><workbookView xWindow=\"0\" yWindow=\"0\"/></bookViews>"
        "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets><calcPr "
        "calcId=\"191029\"/>"
        "<extLst><ext uri=\"{140A7094-0E35-4892-8432-C4D2E57EDEB5}\" xmlns:x15=\"" +
        x15 +
        "\">"
        "<x15:workbookPr chartTrackingRefBase=\"1\"/></ext></extLst></workbook>";
    // The main workbookPr here has no date1904; only the extension's copy sets it. The extension
    // also lists a "Ghost" sheet. Both must be ignored, so only Sheet1 is listed and 43538.5 reads
    // as a 1900-system date.
    const QByteArray claims1904 =
        "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rels +
        "\"><workbookPr/>"
        "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
        "<extLst><ext uri=\"{x}\"><x15:workbookPr xmlns:x15=\"" +
        x15 +
        "\" date1904=\"1\"/>"
        "<x15:sheets xmlns:x15=\"" +
        x15 +
        "\"><x15:sheet name=\"Ghost\" sheetId=\"2\" r:id=\"rId1\"/></x15:sheets>"
        "</ext></extLst></workbook>";
    // Strict namespaces with a prefix count as the main ones, so date1904="true" applies and
    // 43538.5 becomes 2023-03-15 12:00:00.
    const QByteArray strict =
        "<s:workbook xmlns:s=\"" + strictMain + "\" xmlns:r=\"" + strictRels +
        "\">"
        "<s:workbookPr date1904=\"true\"/><s:sheets><s:sheet name=\"Sheet1\" sheetId=\"1\" "
        "r:id=\"rId1\"/>"
        "</s:sheets><s:extLst><s:ext uri=\"{x}\"><x15:workbookPr xmlns:x15=\"" +
        x15 +
        "\"/></s:ext>"
        "</s:extLst></s:workbook>";
    // The number format of a differential style (conditional formats) shares
    // the cells' numbers but is not theirs.
    const QByteArray dxfStyles =
        kStyles + "<dxfs count=\"1\"><dxf><numFmt numFmtId=\"22\" formatCode=\"0.00\"/>"
                  "<numFmt numFmtId=\"164\" formatCode=\"0.00\"/></dxf></dxfs>"
                  "<extLst><ext uri=\"{x}\" "
                  "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
                  "<x14:numFmts><x14:numFmt numFmtId=\"164\" formatCode=\"@\"/></x14:numFmts>"
                  "</ext></extLst>";
    // Each case writes its own workbook and styles and expects one date cell whose text depends on
    // which date1904 and which numFmt declarations counted.
    const struct {
        const char* name;
        QByteArray workbook;
        QByteArray styles;
        QByteArray cell;
        QString text;
    } cases[] = {
        {"1904 by Excel", excel1904, kStyles, "<c r=\"A1\" s=\"2\"><v>43538.5</v></c>",
         "2023-03-15 12:00:00"},
        {"1904 only in an extension", claims1904, kStyles, "<c r=\"A1\" s=\"2\"><v>43538.5</v></c>",
         "2019-03-14 12:00:00"},
        {"strict", strict, kStyles, "<c r=\"A1\" s=\"2\"><v>43538.5</v></c>",
         "2023-03-15 12:00:00"},
        {"differential formats",
         {},
         dxfStyles,
         "<c r=\"A1\" s=\"4\"><v>45000</v></c>",
         "2023-03-15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty strings argument keeps the default shared strings; styles come from the case.
        Parts parts = MinimalXlsx("<row r=\"1\">" + c.cell + "</row>", {}, c.styles);
        // parts[1] is the workbook part as MinimalXlsx orders it; an empty workbook keeps the
        // default one.
        if (!c.workbook.isEmpty())
            parts[1].second = c.workbook;
        const ReadAll r = readAll(write(parts));
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_EQ(r.SheetNames, QStringList("Sheet1"));
        EXPECT_EQ(r.Cells, QStringList("0!0,0 date " + c.text));
    }
}

// The sizes in a zip entry's headers are what libzip believes; they must not
// decide what is read.
TEST_F(XlsxTest, EntryWhoseHeadersLieAboutItsSize) {
    // A single number cell followed by 4 MiB of blanks, so the real sheet size is far more than
    // the 100 bytes the headers will claim.
    const QByteArray rows = "<row r=\"1\"><c r=\"A1\"><v>13800138000</v></c></row>";
    // The package is written normally first; only afterwards are its header bytes changed.
    const QString path = write(MinimalXlsx(rows + QByteArray(4 << 20, ' ')));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray zip = f.readAll();
    const QByteArray name = "xl/worksheets/sheet1.xml";
    int patched = 0;
    // Local header (PK 3 4): sizes at 18 and 22; central header (PK 1 2): at 20 and 24.
    for (qsizetype at = zip.indexOf(name); at >= 0; at = zip.indexOf(name, at + 1)) {
        // For each place where the entry name occurs, looks back by the fixed header length before
        // the name (30 for a local header, 46 for a central one). A header is only patched when
        // its signature sits there.
        for (const auto& [sig, nameOffset, sizeOffset] :
             {std::tuple{QByteArray("PK\x03\x04"), 30, 22},
              std::tuple{QByteArray("PK\x01\x02"), 46, 24}}) {
            // The name match might not belong to a header, so the signature check below guards
            // every write.
            const qsizetype header = at - nameOffset;
            if (header >= 0 && zip.mid(header, 4) == sig) {
                // Only the uncompressed size field is rewritten, at offset 22 in a local header
                // and 24 in a central one.
                const quint32 claimed = 100;
                memcpy(zip.data() + header + sizeOffset, &claimed, 4);
                ++patched;
            }
        }
    }
    // The name must be found exactly once in each header kind, so a changed package layout fails
    // here rather than passing without any lie in place.
    ASSERT_EQ(patched, 2);
    f.seek(0);
    f.write(zip);
    f.close();
    TWorkbookLimits small;
    // With a 1 MiB sheet cap, the real size of more than 4 MiB must be refused even though both
    // headers claim only 100 bytes.
    small.SheetPartBytes = 1 << 20;
    const ReadAll r = readAll(path, small);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.isEmpty());
    // With room for the real size, the claimed size still does not cut the part short.
    const ReadAll roomy = readAll(path);
    // With default limits, the read may fail, but it must never succeed with no cells. If it
    // succeeds, it must hold the whole cell.
    EXPECT_FALSE(roomy.Ok && roomy.Cells.isEmpty());
    if (roomy.Ok) {
        EXPECT_EQ(roomy.Cells, QStringList({"0!0,0 number 13800138000"}));
    }
}

// The same package written stored and deflated must read identically. A bzip2 entry is written
// only when libzip can compress with it, and the reader must report it as Damaged.
TEST_F(XlsxTest, StoredPartsReadLikeDeflatedOnes) {
    const Parts parts =
        MinimalXlsx("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "<si><t>x</t></si>");
    EXPECT_EQ(readAll(write(parts, ZIP_CM_STORE)).Cells, QStringList({"0!0,0 text x"}));
    EXPECT_EQ(readAll(write(parts, ZIP_CM_DEFLATE)).Cells, QStringList({"0!0,0 text x"}));
    if (zip_compression_method_supported(ZIP_CM_BZIP2, 1)) {
        const ReadAll r = readAll(write(parts, ZIP_CM_BZIP2));
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.Error.startsWith(WorkbookErrors::Damaged()));
    }
}

// Each case overwrites the same x.xlsx. An empty file and plain text get exact messages, and a
// bare zip signature gets any Damaged message.
TEST_F(XlsxTest, WhatIsNoWorkbookSaysSo) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"empty", "", WorkbookErrors::Damaged(QStringLiteral("空文件"))},
        {"text named .xlsx", "13800138000\t张三\r\n", WorkbookErrors::NotWorkbook()},
        {"zip signature only", "PK\x03\x04garbage", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name ends in .xlsx in every case, so the errors come from the bytes alone.
        const QString path = m_dir.filePath(QStringLiteral("x.xlsx"));
        ASSERT_TRUE(writeFile(path, c.bytes));
        const ReadAll r = readAll(path);
        EXPECT_FALSE(r.Ok);
        // An empty expected error in a case means any Damaged message passes.
        if (c.error.isEmpty())
            EXPECT_TRUE(r.Error.startsWith(WorkbookErrors::Damaged())) << r.Error.toStdString();
        else
            EXPECT_EQ(r.Error, c.error);
    }
    // A zip without a workbook in it.
    const ReadAll r = readAll(write({{"word/document.xml", "<document/>"}}));
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.isEmpty());
    // A path that was never written must fail Open; its message is not checked.
    EXPECT_FALSE(readAll(m_dir.filePath("missing.xlsx")).Ok);
}

// Cells of the formula sheet of formulas.xls: column A 1..20, column B a
// shared formula =A*2, column C one formula per result kind, D1 an array formula.
QStringList formulaSheetCells() {
    // Maps each row to the kind and text of its column C cell; rows missing from the map, such as
    // row 1, have no cell in column C.
    const QMap<int, QString> c = {
        {0, "text 13800138000"},
        {2, "boolean TRUE"},
        {3, "boolean FALSE"},
        {4, "error #DIV/0!"},
        {5, "error #N/A"},
        {6, "date 2024-05-01"},
        {7, "text " + QString(5000, QChar(u'长'))},
        {8, "text 1"},
        {9, "number 6"},
        {10, "error #VALUE!"},
        {11, "number 0.25"},
    };
    QStringList cells;
    // Lines are built row by row in column order, matching readAll's output: for example, r = 4
    // gives "0!4,0 number 5", "0!4,1 number 10", then "0!4,2 error #DIV/0!".
    for (int r = 0; r < 20; ++r) {
        cells << QStringLiteral("0!%1,0 number %2").arg(r).arg(r + 1);
        cells << QStringLiteral("0!%1,1 number %2").arg(r).arg(2 * (r + 1));
        if (c.contains(r))
            cells << QStringLiteral("0!%1,2 ").arg(r) + c[r];
        // Only row 0 has a column D cell, the array formula's result 12.
        if (r == 0)
            cells << "0!0,3 number 12";
    }
    return cells;
}

// kinds.xls must give the same kinds and texts as the xlsx cases, including the 1900-02-29 serial
// and a leading and trailing blank in row 6's text.
TEST(XlsWorkbook, CellsWithTheTextsOfTheXlsxReader) {
    const ReadAll r = readAll(dataFile("kinds.xls"));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.SheetNames, QStringList({"客户", "Second", "Empty"}));
    EXPECT_EQ(r.Cells, QStringList({
                           "0!0,0 text 手机号码",
                           "0!0,1 text 姓名",
                           "0!0,2 text 生日",
                           "0!1,0 number 13800138000",
                           "0!1,1 text 张三",
                           "0!1,2 date 2023-03-15",
                           "0!2,0 text 13900139000",
                           "0!2,1 text 李四",
                           "0!2,2 date 2023-03-15 12:00:00",
                           "0!3,0 number 0.3",
                           "0!3,1 number -3",
                           "0!3,2 date 18:00:00",
                           "0!4,0 number 1e+15",
                           "0!4,1 number 123.456",
                           "0!4,2 date 1900-02-29",
                           "0!5,0 boolean TRUE",
                           "0!5,2 date 1900-03-01",
                           "0!6,0 text  13700137000 ",
                           "0!6,1 text x",
                           "0!6,2 date 1900-02-28",
                           // rounds to the next day's midnight
                           "0!7,0 date 2023-03-16 00:00:00",
                           "0!7,1 number 12345678901234",
                           "0!7,2 text end",
                           "0!10,4 text far",
                           "1!0,0 text only",
                       }));
    // A second reader opened on the same file, so that Format, UsedRange and repeated walks are
    // checked on one instance.
    TWorkbookReader reader;
    ASSERT_TRUE(reader.Open(dataFile("kinds.xls")));
    EXPECT_EQ(reader.Format(), TWorkbookFormat::Xls);
    const auto range = reader.UsedRange(0);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->LastRow, 10);
    EXPECT_EQ(range->LastColumn, 4);
    // Sheet 2 has no cells, yet UsedRange still returns a value, which reports IsEmpty.
    EXPECT_TRUE(reader.UsedRange(2)->IsEmpty());
    // A walk stopped early leaves the reader ready for the next one.
    double serial = 0;
    // The walk stops at row index 2, whose column C holds serial 45000.5, and succeeds anyway.
    ASSERT_TRUE(reader.ReadRows(0, [&](const TWorkbookRow& row) {
        serial = row.Cell(2).Value;
        return row.Index < 2;
    }));
    EXPECT_DOUBLE_EQ(serial, 45000.5);
    int rows = 0;
    // The full second walk sees nine rows: indexes 0 to 7 and 10, the rows holding cells above. It
    // shows the early stop left no state behind.
    ASSERT_TRUE(reader.ReadRows(0, [&](const TWorkbookRow&) { return ++rows, true; }));
    EXPECT_EQ(rows, 9);
}

TEST(XlsWorkbook, FormulasGiveTheirCachedResults) {
    const ReadAll r = readAll(dataFile("formulas.xls"));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.SheetNames, QStringList({"公式", "值", "空"}));
    // Only the first sheet's lines, those starting "0!", are compared with formulaSheetCells.
    EXPECT_EQ(r.Cells.filter(QRegularExpression("^0!")), formulaSheetCells());
}

// Only lines starting "1!" are compared. The long texts check that strings of 9000 and 5000
// characters, and one mixing 8000 Latin and 300 CJK characters, come out whole.
TEST(XlsWorkbook, ValuesLongSharedStringsAndDates) {
    const ReadAll r = readAll(dataFile("formulas.xls"));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Cells.filter(QRegularExpression("^1!")),
              QStringList({
                  "1!0,0 text 手机号码",
                  "1!0,1 text 姓名",
                  "1!0,2 text 生日",
                  "1!0,3 text 备注",
                  "1!1,0 number 13800138000",
                  "1!1,1 text 张三",
                  "1!1,2 date 2024-05-01",
                  "1!1,3 boolean TRUE",
                  "1!2,0 text 013900139000",
                  "1!2,1 text 李四",
                  "1!2,2 date 2024-05-01 08:30:00",
                  "1!2,3 boolean FALSE",
                  "1!3,0 number 0.3",
                  "1!3,1 number -3",
                  "1!3,2 date 18:00:00",
                  "1!3,3 text 粗体", // rich text with a phonetic run
                  "1!4,0 number 1e+15",
                  "1!4,1 number 123.456",
                  "1!4,2 date 1900-03-01",
                  "1!4,3 error #N/A",
                  "1!5,0 number 12345678901234",
                  "1!5,1 text " + QString(9000, QChar(u'a')),
                  "1!5,2 text " + QString(5000, QChar(u'长')),
                  "1!5,3 text " + QString(8000, QChar(u'x')) + QString(300, QChar(u'中')),
                  "1!7,0 text far",
              }));
}

// LibreOffice wrote each book as .xls and as .xlsx.
TEST(XlsWorkbook, SameBookSavedBothWaysReadsTheSame) {
    // Each book is read from its .xls and its .xlsx copy; names, cell lines and 15-digit values
    // must be equal, and the .xls must not be empty.
    for (const char* name : {"formulas", "lo1904"}) {
        SCOPED_TRACE(name);
        const ReadAll xls = readAll(dataFile((std::string(name) + ".xls").c_str()));
        const ReadAll xlsx = readAll(dataFile((std::string(name) + ".xlsx").c_str()));
        ASSERT_TRUE(xls.Ok) << xls.Error.toStdString();
        ASSERT_TRUE(xlsx.Ok) << xlsx.Error.toStdString();
        EXPECT_FALSE(xls.Cells.isEmpty());
        EXPECT_EQ(xls.SheetNames, xlsx.SheetNames);
        EXPECT_EQ(xls.Cells, xlsx.Cells);
        EXPECT_EQ(xls.Values, xlsx.Values);
    }
    // In lo1904.xls, cell A1 shows 2024-05-01, and its Value 45413 is that day's 1900-system
    // serial.
    const ReadAll r = readAll(dataFile("lo1904.xls"));
    EXPECT_EQ(r.Cells,
              QStringList({"0!0,0 date 2024-05-01", "0!1,0 date 2024-05-02", "0!2,0 number 5"}));
    // Dates count in 1900-system days whatever the book's system.
    EXPECT_EQ(r.Values.value(0), "0!0,0 45413");
}

// dates1904.xls uses the 1904 system; its first cell reads 1904-01-02.
TEST(XlsWorkbook, DateSystem1904) {
    const ReadAll r = readAll(dataFile("dates1904.xls"));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Cells, QStringList({"0!0,0 date 1904-01-02", "0!1,0 date 2023-03-15"}));
}

// Excel 95: a "Book" stream in the mini stream, strings in the GBK code page,
// a chart sheet that is not listed.
TEST(XlsWorkbook, Biff5InTheCodePage) {
    // A BIFF5 book whose text is decoded through its code page, and whose chart sheet stays out of
    // SheetNames.
    const ReadAll r = readAll(dataFile("biff5.xls"));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.SheetNames, QStringList({"客户", "第二页"}));
    EXPECT_EQ(r.Cells, QStringList({
                           "0!0,0 text 手机号码",
                           "0!0,1 text 姓名",
                           "0!0,2 text 生日",
                           "0!1,0 number 13800138000",
                           "0!1,1 text 张三",
                           "0!1,2 date 2024-05-01",
                           "0!2,1 text Zhang San",
                           "0!2,2 date 2024-05-01",
                           "0!3,0 boolean TRUE",
                           "0!3,1 error #DIV/0!",
                           "1!0,0 text 二",
                       }));
}

// Strings whose characters go on in a CONTINUE record under a new compression
// flag, and rich and phonetic runs split between records; a cell of row 0
// written after those of row 2 in the same row block.
TEST(XlsWorkbook, SharedStringsAcrossContinueRecords) {
    // Strings split across CONTINUE records must join whole, and the cell at 0,0, though stored
    // after row 2's, must still come first in the output.
    const ReadAll r = readAll(dataFile("sst.xls"));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Cells, QStringList({
                           "0!0,0 text " + QString(20, QChar(u'a')) + "中文中文中文中文中文",
                           "0!0,1 number 1.5",
                           "0!1,0 text 粗体",
                           "0!2,0 text after",
                       }));
}

// Encrypted xls and xlsx files both give the Encrypted error; an xlsx encrypted this way is a
// compound file, not a zip.
TEST(XlsWorkbook, ProtectedAndForeignCompoundFiles) {
    EXPECT_EQ(readAll(dataFile("password.xls")).Error, WorkbookErrors::Encrypted());
    EXPECT_EQ(readAll(dataFile("encrypted.xlsx.bin")).Error, WorkbookErrors::Encrypted());
    QTemporaryDir dir;
    const QString bogus = dir.filePath("bogus.xls");
    // A compound-file signature followed by 600 zero bytes, so the header holds no usable fields
    // and the read must report Damaged.
    ASSERT_TRUE(
        writeFile(bogus, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") + QByteArray(600, '\0')));
    const ReadAll r = readAll(bogus);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.startsWith(WorkbookErrors::Damaged())) << r.Error.toStdString();
}

// Six sheets that each declare 65536 x 256 cells and hold two: reading costs
// what the file holds, not what it declares.
TEST(XlsWorkbook, SparseSheetsCostWhatTheyHold) {
    // ru_maxrss is the peak resident size; on this platform it is reported in KiB.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const ReadAll r = readAll(dataFile("sparse.xls"));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    QStringList expected;
    for (int s = 0; s < 6; ++s)
        expected << QStringLiteral("%1!0,0 text a").arg(s)
                 << QStringLiteral("%1!65535,255 text z").arg(s);
    EXPECT_EQ(r.Cells, expected);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Peak growth must stay under 64 * 1024 KiB = 64 MiB, far less than cells for six declared
    // 65536 × 256 grids would take.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024); // KiB
}

// Bytes of a compound file, changed in place.
class CompoundBytes {
public:
    // Wraps a copy of the file bytes; Set changes only that copy, and tests write Bytes out
    // themselves.
    explicit CompoundBytes(const QByteArray& bytes) : Bytes(bytes) {}
    // Reads a little-endian 32-bit value at a byte offset, with no bounds check.
    quint32 Get(qsizetype at) const { return qFromLittleEndian<quint32>(Bytes.constData() + at); }
    void Set(qsizetype at, quint32 v) { qToLittleEndian(v, Bytes.data() + at); }
    // Assumes 512-byte sectors after a 512-byte header: sector 0 starts at byte 512, and sector 3
    // at byte 2048.
    qsizetype Sector(quint32 s) const { return (qsizetype(s) + 1) * 512; }
    // Uses the first allocation-table sector, named in the header's first DIFAT slot at 0x4C, so
    // it can only reach entries of sectors 0 to 127.
    qsizetype FatEntry(quint32 s) const { return Sector(Get(0x4C)) + 4 * qsizetype(s); }
    // The directory entry named name in the directory's first sector.
    qsizetype Entry(const QString& name) const {
        // Compares the name's UTF-16 code units as held in memory, which match the file's
        // little-endian names on a little-endian host.
        const QByteArray raw(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
        // Checks only the four 128-byte entries of the directory's first sector, whose number is
        // at header offset 0x30.
        for (qsizetype at = Sector(Get(0x30)); at < Sector(Get(0x30)) + 512; at += 128)
            if (Bytes.mid(at, raw.size()) == raw)
                return at;
        // Callers add field offsets to the result without checking for -1, so the named entry must
        // be in that first sector.
        return -1;
    }
    QByteArray Bytes;
};

// Each case changes one field of a good file and expects Damaged with its exact reason.
TEST(XlsWorkbook, DamagedContainersAndStreamsSayWhy) {
    const QByteArray kinds = readFile(dataFile("kinds.xls"));
    const QByteArray biff5 = readFile(dataFile("biff5.xls"));
    struct Case {
        const char* name;
        QByteArray base;
        std::function<void(CompoundBytes&)> change;
        QString reason;
    };
    // Offset 0x74 of a directory entry is the stream's first sector; the cases below use it to
    // change the Workbook stream's chain.
    const auto workbook = [](CompoundBytes& b) { return b.Get(b.Entry("Workbook") + 0x74); };
    // Header fields: 0x1E is the sector shift, 0x2C the allocation-table sector count, 0x30 the
    // first directory sector and 0x3C the first mini-table sector. Entry fields: 0x42 is the
    // object type, 0x44 the left sibling and 0x78 the stream size. A chain loop points the
    // Workbook's first sector at itself.
    const std::vector<Case> cases = {
        {"sector shift", kinds, [](CompoundBytes& b) { b.Set(0x1E, 10); }, "复合文件扇区大小无效"},
        {"table larger than the file", kinds, [](CompoundBytes& b) { b.Set(0x2C, 1000); },
         "分配表大小超出文件"},
        {"directory out of range", kinds, [](CompoundBytes& b) { b.Set(0x30, 5000); },
         "扇区编号超出文件范围"},
        {"chain loop", kinds,
         [&](CompoundBytes& b) { b.Set(b.FatEntry(workbook(b)), workbook(b)); }, "扇区链循环"},
        {"chain out of range", kinds,
         [&](CompoundBytes& b) { b.Set(b.FatEntry(workbook(b)), 0x7FFFFFF0); },
         "扇区编号超出文件范围"},
        {"stream longer than its chain", kinds,
         [](CompoundBytes& b) { b.Set(b.Entry("Workbook") + 0x78, 0x7FFFFFF0); },
         "数据流 Workbook 不完整"},
        {"root entry", kinds, [](CompoundBytes& b) { b.Bytes[b.Sector(b.Get(0x30)) + 0x42] = 1; },
         "目录缺少根项"},
        {"directory tree loop", kinds,
         [](CompoundBytes& b) { b.Set(b.Entry("Workbook") + 0x44, 1); }, "目录结构损坏"},
        {"mini stream chain loop", biff5, [](CompoundBytes& b) { b.Set(b.Sector(b.Get(0x3C)), 0); },
         "扇区链循环"},
        {"mini stream beyond its container", biff5,
         [](CompoundBytes& b) { b.Set(b.Entry("Book") + 0x78, 4000); }, "数据流 Book 不完整"},
        {"sheet position", biff5,
         [](CompoundBytes& b) {
             // Takes the first two-byte match of the sheet record id 0x85 as the record start; its
             // position field follows the 2-byte id and 2-byte length.
             const qsizetype at = b.Bytes.indexOf(QByteArray("\x85\x00", 2));
             // The new position is far past the end of the Workbook stream of biff5.xls.
             b.Set(at + 4, 0x00FFFFFF);
         },
         "工作表位置超出数据流"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompoundBytes bytes(c.base);
        c.change(bytes);
        const QString path = dir.filePath("damaged.xls");
        ASSERT_TRUE(writeFile(path, bytes.Bytes));
        // The temporary file is overwritten for every case.
        EXPECT_EQ(readAll(path).Error, WorkbookErrors::Damaged(c.reason));
    }
}

// More than 109 allocation-table sectors: the rest are named by extra
// sectors. Here the table's one real sector is named 110 times over.
TEST(XlsWorkbook, AllocationTableInExtraSectors) {
    // The same kinds.xls, changed so that its allocation table is named through an extra DIFAT
    // sector.
    CompoundBytes b(readFile(dataFile("kinds.xls")));
    // The number of the file's one real allocation-table sector, from the header's first DIFAT
    // slot.
    const quint32 fat = b.Get(0x4C);
    // All 109 header slots, 4 bytes each from 0x4C, now name that same sector.
    for (int i = 0; i < 109; ++i)
        b.Set(0x4C + 4 * i, fat);
    // Pads the file with 120 zero sectors, so that it holds more sectors than the 110 the table
    // will claim.
    b.Bytes.append(QByteArray(512 * 120, '\0'));
    // By Sector's numbering, the sector starting at the current end is size / 512 − 1. For
    // example, a 512 × 130 byte file gives sector 129, which starts at byte 66560.
    const quint32 extra = quint32(b.Bytes.size() / 512 - 1);
    // Every slot in the extra sector is all ones, except the first, which names the real table
    // sector as the 110th.
    QByteArray sector(512, '\xFF');
    qToLittleEndian(fat, sector.data());
    b.Bytes.append(sector);
    // 0x2C is set to 110 table sectors, 0x44 to the first extra sector and 0x48 to one extra
    // sector.
    b.Set(0x2C, 110);
    b.Set(0x44, extra);
    b.Set(0x48, 1);
    QTemporaryDir dir;
    const QString path = dir.filePath("difat.xls");
    ASSERT_TRUE(writeFile(path, b.Bytes));
    const ReadAll r = readAll(path);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Cells, readAll(dataFile("kinds.xls")).Cells);
    // The extra sector past the file's end.
    b.Set(0x44, extra + 5);
    ASSERT_TRUE(writeFile(path, b.Bytes));
    EXPECT_EQ(readAll(path).Error, WorkbookErrors::Damaged("分配表索引扇区损坏"));
}

// Cut at every 1 KB: each cut either fails with a reason or, where the cut
// left every cell in place, reads exactly what the whole file holds.
TEST(Workbooks, TruncatedFilesNeverReadHalf) {
    // Every cut size is tried on a built xlsx and two stored xls files.
    QTemporaryDir dir;
    const QString xlsx = dir.filePath("whole.xlsx");
    {
        Parts parts =
            MinimalXlsx("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "<si><t>x</t></si>");
        QByteArray rows;
        // Rows 2 to 399 each hold a number cell, so the sheet part is long enough to be cut in
        // many places.
        for (int i = 2; i < 400; ++i)
            rows += "<row r=\"" + QByteArray::number(i) + "\"><c r=\"A" + QByteArray::number(i) +
                    "\"><v>" + QByteArray::number(13800000000LL + i * 7919) + "</v></c></row>";
        parts[2].second.replace("</sheetData>", rows + "</sheetData>");
        ASSERT_TRUE(WriteZip(xlsx, parts));
    }
    // Each file must first read fully; that full read is the reference for every cut that
    // succeeds.
    for (const QString& whole : {xlsx, dataFile("kinds.xls"), dataFile("formulas.xls")}) {
        const QByteArray bytes = readFile(whole);
        const ReadAll full = readAll(whole);
        ASSERT_TRUE(full.Ok);
        // Cuts run at 0, 1024, 2048 … up to just under the file's size, so the empty file and
        // every prefix are covered, though never the whole file.
        for (qsizetype cut = 0; cut < bytes.size(); cut += 1024) {
            SCOPED_TRACE(whole.toStdString() + " cut at " + std::to_string(cut));
            // The file is named "cut" plus the suffix with no dot (for example "cutxlsx"), so the
            // name cannot hint at the format.
            const QString path = dir.filePath("cut" + QFileInfo(whole).suffix());
            ASSERT_TRUE(writeFile(path, bytes.left(cut)));
            const ReadAll r = readAll(path);
            // A cut that reads at all must give exactly the full cell list; no partial list may
            // pass.
            if (r.Ok)
                EXPECT_EQ(r.Cells, full.Cells);
            else
                EXPECT_FALSE(r.Error.isEmpty());
        }
    }
}

// The reader picks xls or xlsx from the file's bytes: an xls named .xlsx opens as Xls, and an xlsx
// named .xls opens as Xlsx.
TEST(Workbooks, FormatComesFromTheBytesNotTheName) {
    QTemporaryDir dir;
    const QString xlsAsXlsx = dir.filePath("really-xls.xlsx");
    // One reader is opened twice, so the second Open also checks that the detected format changes
    // between files.
    ASSERT_TRUE(QFile::copy(dataFile("dates1904.xls"), xlsAsXlsx));
    TWorkbookReader reader;
    ASSERT_TRUE(reader.Open(xlsAsXlsx)) << reader.Error().toStdString();
    EXPECT_EQ(reader.Format(), TWorkbookFormat::Xls);
    const QString xlsxAsXls = dir.filePath("really-xlsx.xls");
    ASSERT_TRUE(WriteZip(xlsxAsXls, MinimalXlsx("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")));
    ASSERT_TRUE(reader.Open(xlsxAsXls)) << reader.Error().toStdString();
    EXPECT_EQ(reader.Format(), TWorkbookFormat::Xlsx);
}

} // namespace
