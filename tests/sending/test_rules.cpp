/*
 * Tests the text helpers used by sending. Mobile numbers are picked out of free text into a list,
 * kept unique by a TMobileNoDict, and the dictionary is also tested on its own. Pattern search and
 * replacement ignore case, and titles are escaped into placeholder patterns. TVelkStringList
 * splits on a single delimiter and skips re-splitting text it already holds.
 */
#include "sending/uMobileNoFilter.h"
#include "sending/uVelkStringList.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Filter appends each new 11-digit number to both the list and the dictionary and skips numbers
// already known; the "existing" entry shows that it appends rather than replaces. A 13-digit run
// yields its first 11 digits and a 22-digit run yields two numbers. 11381234567 is kept whole
// rather than read from its second digit. Full-width digits, and runs broken by a letter, yield
// nothing.
TEST(MobileNoFilter, PicksNumbersOutOfFreeText) {
    struct Case {
        const char* name;
        QString text;
        QStringList known;
        QStringList expected;
    } cases[] = {
        {"nothing", "hello 12345 2381234567 1381234567", {}, {}},
        {"comma list with repeat",
         "13812345678,13912345678,13812345678",
         {},
         {"13812345678", "13912345678"}},
        {"glued to letters",
         "abc13812345678def张三13912345678",
         {},
         {"13812345678", "13912345678"}},
        {"0086 prefix", "008613812345678", {}, {"13812345678"}},
        {"13-digit run", "1381234567890", {}, {"13812345678"}},
        {"22-digit run gives two", "1381234567813912345678", {}, {"13812345678", "13912345678"}},
        {"leftmost match wins", "11381234567", {}, {"11381234567"}},
        {"already known", "13812345678 13912345678", {"13812345678"}, {"13912345678"}},
        {"full-width digits", QString::fromUtf8("１３８１２３４５６７８"), {}, {}},
        {"break inside", "1381234x5678 15012345678", {}, {"15012345678"}},
        {"lines", "13812345678\r\n13912345678\n", {}, {"13812345678", "13912345678"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMobileNoDict dict;
        for (const QString& k : c.known)
            dict.insert(k);
        QStringList out = {"existing"};
        TMobileNoFilter::Filter(c.text, out, dict);
        EXPECT_EQ(out, QStringList("existing") + c.expected);
        for (const QString& n : c.expected)
            EXPECT_TRUE(dict.contains(n));
        // The dictionary grows by exactly the expected numbers, so nothing else was inserted.
        EXPECT_EQ(dict.size(), c.known.size() + c.expected.size());
    }
}

// 5003 is the 5000 numbers plus three other strings. Strings that are not 11-digit numbers are
// stored and kept unique as well.
TEST(MobileNoFilter, DictKeepsNumbersAndOtherTextsApart) {
    TMobileNoDict dict;
    for (int i = 0; i < 5000; ++i) // enough to grow the table several times
        EXPECT_TRUE(dict.insert(QString::number(13800000000LL + i * 7)));
    EXPECT_FALSE(dict.insert(QString("13800000000")));
    EXPECT_TRUE(dict.contains(QString::number(13800000000LL + 4999 * 7)));
    EXPECT_FALSE(dict.contains(QString("13800000001")));
    EXPECT_TRUE(dict.insert(QString("0013800000000"))); // not an 11-digit number
    EXPECT_TRUE(dict.insert(QString("abc")));
    EXPECT_FALSE(dict.insert(QString("abc")));
    EXPECT_TRUE(dict.insert(QString("00000000000"))); // zero is a valid key too
    EXPECT_FALSE(dict.insert(QString("00000000000")));
    EXPECT_EQ(dict.size(), 5003);
    dict.clear();
    EXPECT_FALSE(dict.contains(QString("abc")));
    EXPECT_EQ(dict.size(), 0);
}

// Search and replacement ignore case. The replacement text is inserted literally with no group or
// escape expansion, and text already inserted is not searched again. A malformed pattern throws
// std::invalid_argument.
TEST(MobileNoFilter, PatternSearchAndReplace) {
    EXPECT_TRUE(TMobileNoFilter::FindStr("{姓名}", "您好{姓名}"));
    EXPECT_TRUE(TMobileNoFilter::FindStr("ABC", "xabcx"));
    EXPECT_FALSE(TMobileNoFilter::FindStr("{年龄}", "您好{姓名}"));
    EXPECT_EQ(TMobileNoFilter::Replace("a{Name}b{name}", "{NAME}", "$1\\0x"), "a$1\\0xb$1\\0x");
    EXPECT_EQ(TMobileNoFilter::Replace("aaa", "a", "aa"), "aaaaaa"); // inserted text not rescanned
    EXPECT_THROW(TMobileNoFilter::FindStr("(", "x"), std::invalid_argument);
    EXPECT_THROW(TMobileNoFilter::Replace("x", "[", "y"), std::invalid_argument);

    // Titles holding pattern characters match themselves through their pattern.
    const QString titles[] = {"金额(元)", "a+b", "[x]", "a.b", "$x^", "a|b", "\\d"};
    for (const QString& t : titles) {
        SCOPED_TRACE(t.toStdString());
        // The pattern includes the braces, so a title with an extra character inside the braces
        // does not match.
        const QString p = TMobileNoFilter::PlaceholderPattern(t);
        const QString text = "前{" + t + "}后";
        EXPECT_TRUE(TMobileNoFilter::FindStr(p, text));
        EXPECT_EQ(TMobileNoFilter::Replace(text, p, "值"), "前值后");
        EXPECT_FALSE(TMobileNoFilter::FindStr(p, "{" + t + "x}"));
    }
}

// Empty fields are kept, and a trailing delimiter gives a final empty item. Quotes and blanks get
// no special treatment, and a zero delimiter still splits on commas. Joining the items gives back
// the input.
TEST(VelkStringList, SplitsStrictly) {
    struct Case {
        const char* value;
        QChar delimiter;
        QStringList items;
    } cases[] = {
        {"a,,b", ',', {"a", "", "b"}},
        {"a,", ',', {"a", ""}},
        {"x", ',', {"x"}},
        {" a , \"b,c\" ", ',', {" a ", " \"b", "c\" "}},
        {"a b\tc", '\t', {"a b", "c"}},
        {"a,b", QChar(0), {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TVelkStringList list;
        EXPECT_EQ(list.Delimiter(), QLatin1Char(','));
        list.SetDelimiter(c.delimiter);
        list.SetDelimitedText(c.value);
        EXPECT_EQ(static_cast<QStringList>(list), c.items);
        EXPECT_EQ(list.DelimitedText(), c.value);
    }
}

// Setting the same text again leaves the list, including the edit made to it, untouched; different
// text is split afresh.
TEST(VelkStringList, SameValueTwiceSplitsOnce) {
    TVelkStringList list;
    list.SetDelimitedText("");
    EXPECT_TRUE(list.isEmpty());
    list.SetDelimitedText("a,b");
    list[0] = "changed";
    list.SetDelimitedText("a,b");
    EXPECT_EQ(static_cast<QStringList>(list), QStringList({"changed", "b"}));
    list.SetDelimitedText("c");
    EXPECT_EQ(static_cast<QStringList>(list), QStringList("c"));
}

} // namespace
