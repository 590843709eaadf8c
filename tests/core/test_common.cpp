/*
 * Unit tests of the shared helpers: password encoding and decoding, reading date text under a
 * fixed clock, the digit-key filter and IIf, GetMaxId against a real book, and the message rules
 * for length, parts, line breaks and mobile numbers. Most tests are tables of cases run under
 * SCOPED_TRACE, so a failure names its input. The date test fixes Clock and must reset it to
 * nullopt so later tests see the real time.
 */
#include "core/Common.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/uSmsText.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Any text of up to 32 characters encodes to 70 characters; a longer one encodes to 6 plus 2 per
// character, so 40 'z' gives 6 + 80 = 86. Two encodings of the same text must both decode, and
// only texts shorter than 32 are required to differ between encodings. An empty text encodes to
// empty.
TEST(Passwords, RoundTripWithRandomPadding) {
    const QString samples[] = {"a",     "demo123",        "p&ss=w+rd%",
                               "密码Ä", QString(32, 'x'), QString(40, 'y')};
    for (const QString& s : samples) {
        SCOPED_TRACE(s.toStdString());
        const QString a = EncodePassword(s);
        const QString b = EncodePassword(s);
        EXPECT_EQ(a.size(), s.size() <= 32 ? 70 : 6 + 2 * s.size());
        // Decoding keeps only each character's low byte: 'Ä' (U+00C4) comes back whole, while the
        // CJK characters come back as their low bytes alone.
        QString expected = s;
        for (QChar& c : expected)
            c = QChar(c.unicode() & 0xFF); // only the low byte survives
        EXPECT_EQ(DecodePassword(a), expected);
        EXPECT_EQ(DecodePassword(b), expected);
        if (s.size() < 32) {
            EXPECT_NE(a, b);
        }
    }
    EXPECT_EQ(EncodePassword("a").size(), 70);
    EXPECT_EQ(EncodePassword(QString(40, 'z')).size(), 86);
    EXPECT_EQ(EncodePassword(""), "");
}

TEST(Passwords, MalformedTextsDecodeToEmpty) {
    const QString good = EncodePassword("secret");
    QString tampered = good;
    // Index 2 is flipped between '0' and '1', so the text always changes; badCheck replaces the
    // first character. Every malformed input, short ones included, decodes to an empty string,
    // never to a partial password.
    tampered[2] = tampered[2] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    QString badCheck = good;
    badCheck[0] = QLatin1Char('Z');
    const QString cases[] = {"", "123456", tampered, badCheck, "00" + QString("zzzz")};
    for (const QString& c : cases) {
        SCOPED_TRACE(c.toStdString());
        EXPECT_EQ(DecodePassword(c), "");
    }
}

TEST(TextToDateTime, ReadingsInOrder) {
    // The clock is fixed so that two-digit years read the same on any day: "24" gives 2024 and
    // "90" gives 1990. Dash and slash dates, single-digit fields and month-first US dates are
    // accepted. 30 February, hour 24 and month 13 all give ZeroDateTime, which is 1899-12-30 at
    // midnight.
    Clock::SetFixed(QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
    struct Case {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"2024-05-01 13:45:10", {QDate(2024, 5, 1), QTime(13, 45, 10)}},
        {"2024-05-01", {QDate(2024, 5, 1), QTime(0, 0)}},
        {"2024-5-1 8:05", {QDate(2024, 5, 1), QTime(8, 5)}},
        {"05/01/2024 13:45:10", {QDate(2024, 5, 1), QTime(13, 45, 10)}}, // month first
        {"05/01/24", {QDate(2024, 5, 1), QTime(0, 0)}},
        {"05/01/90", {QDate(1990, 5, 1), QTime(0, 0)}},
        {"2024/05/01 23:59:59", {QDate(2024, 5, 1), QTime(23, 59, 59)}},
        {"abc", ZeroDateTime()},
        {"", ZeroDateTime()},
        {"2024-02-30", ZeroDateTime()},
        {"2024-05-01 24:00:00", ZeroDateTime()},
        {"13/01/2024", ZeroDateTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToDateTime(c.text), c.expected);
    }
    Clock::SetFixed(std::nullopt);
    EXPECT_EQ(ZeroDateTime().toString("yyyy-MM-dd HH:mm:ss"), "1899-12-30 00:00:00");
}

// FilterDigitKey changes the key in place. ASCII digits and control code 8 (backspace) pass
// unchanged; anything else, the full-width digit included, becomes QChar(0).
TEST(SmallHelpers, FilterDigitKeyAndIIf) {
    struct Case {
        QChar in;
        QChar out;
    } cases[] = {{'5', '5'},      {'0', '0'},      {QChar(8), QChar(8)},
                 {'a', QChar(0)}, {'-', QChar(0)}, {QChar(0xFF15), QChar(0)}}; // full-width 5
    for (const Case& c : cases) {
        QChar k = c.in;
        FilterDigitKey(k);
        EXPECT_EQ(k, c.out) << int(c.in.unicode());
    }
    EXPECT_EQ(IIf(true, "1", "0"), "1");
    EXPECT_EQ(IIf(false, "1", "0"), "0");
    EXPECT_EQ(IIf(false, 3, 4), 4);
}

// GetMaxId returns the column's maximum plus one, and 1 when no row matches: an empty table gives
// 1, RightNode 7 and 12 give 13, UserId=1 gives 8 and UserId=3 gives 1. A non-integer value '7.5'
// yields 0, and an unknown column or table yields 1 rather than a failure.
TEST(SmallHelpers, GetMaxId) {
    TempHome home;
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    db::Database& d = dm->UniConnection1;
    EXPECT_EQ(GetMaxId(d, "CustomerTypeInfo", "RightNode"), 1);
    d.exec("insert into CustomerTypeInfo (UserId,RightNode) values(1, 7)");
    d.exec("insert into CustomerTypeInfo (UserId,RightNode) values(2, 12)");
    EXPECT_EQ(GetMaxId(d, "CustomerTypeInfo", "RightNode"), 13);
    EXPECT_EQ(GetMaxId(d, "CustomerTypeInfo", "RightNode", "UserId=?", {1}), 8);
    EXPECT_EQ(GetMaxId(d, "CustomerTypeInfo", "RightNode", "UserId=?", {3}), 1);
    d.exec("insert into CustomerTypeInfo (UserId,Title) values(4, '7.5')");
    EXPECT_EQ(GetMaxId(d, "CustomerTypeInfo", "Title", "UserId=?", {4}), 0);
    EXPECT_EQ(GetMaxId(d, "CustomerTypeInfo", "NoSuchColumn"), 1);
    EXPECT_EQ(GetMaxId(d, "NoSuchTable", "ID"), 1);
}

// --- message length, cost and numbers ------------------------------------------

TEST(SmsRules, CostOfOneMessage) {
    TempHome home;
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    const QString nonBmp = QString::fromUtf8("😀"); // two code units
    // One message holds up to 70 units, and longer texts split into parts of 67: 71..134 is 2
    // parts, 135..201 is 3, and 202 is 4. Length counts UTF-16 units, so the emoji counts 2. A
    // bare "\n" also counts 2 because it is sent as "\r\n": 69 + 2 + 1 = 72 gives 2 parts, and 68
    // + 2 = 70 gives 1. Empty text costs 0 parts.
    struct Case {
        QString text;
        int len;
        int parts;
    } cases[] = {
        {"", 0, 0},
        {"a", 1, 1},
        {QString(70, 'a'), 70, 1},
        {QString(71, 'a'), 71, 2},
        {QString(134, 'a'), 134, 2},
        {QString(135, 'a'), 135, 3},
        {QString(201, 'a'), 201, 3},
        {QString(202, 'a'), 202, 4},
        {nonBmp, 2, 1},
        {QString(69, 'a') + nonBmp, 71, 2},
        {QString(69, QChar(0x4E2D)) + "\n" + "x", 72, 2},
        {QString(69, QChar(0x4E2D)) + "\r\n" + "x", 72, 2},
        {QString(68, 'a') + "\n", 70, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        int len = -1;
        EXPECT_EQ(dm->CalSmsCostCount(c.text, len), c.parts);
        EXPECT_EQ(len, c.len);
        // ToSendText must produce exactly the length CalSmsCostCount reported, so the cost shown
        // matches what is sent.
        EXPECT_EQ(ToSendText(c.text).size(), c.len);
    }
}

TEST(SmsRules, SendTextUsesCrLfEverywhere) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"a\nb", "a\r\nb"},   {"a\r\nb", "a\r\nb"},   {"a\rb", "a\r\nb"},
                 {"\n\n", "\r\n\r\n"}, {"\r\n\n", "\r\n\r\n"}, {"plain", "plain"}};
    // Every line-break form (\n, \r\n or a lone \r) becomes \r\n, and an existing \r\n is not
    // doubled. SendTextLength equals the length of the converted text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ToSendText(c.in), c.out);
        EXPECT_EQ(SendTextLength(c.in), QString(c.out).size());
    }
}

// SmsPartsForLength(len, single, multi) is one part up to single, otherwise len / multi rounded
// up: 81 / 60 gives 2 and 121 / 60 gives 3.
TEST(SmsRules, CustomPartSizes) {
    EXPECT_EQ(SmsPartsForLength(80, 80, 60), 1);
    EXPECT_EQ(SmsPartsForLength(81, 80, 60), 2);
    EXPECT_EQ(SmsPartsForLength(121, 80, 60), 3);
}

// A valid number is exactly 11 ASCII digits starting with 1, after surrounding whitespace and
// control characters (U+3000 included) are trimmed. A country prefix, inner spaces or dashes, and
// non-ASCII digits, even mixed with ASCII ones, are refused.
TEST(SmsRules, IsMobileNo) {
    struct Case {
        QString no;
        bool valid;
    } cases[] = {
        {"13812345678", true},
        {"  13812345678\t", true},
        {"\r\n13812345678\x01", true},
        {QString(QChar(0x3000)) + "13812345678", true}, // ideographic space
        {"23812345678", false},
        {"1381234567", false},
        {"138123456789", false},
        {"1381234567a", false},
        {"+8613812345678", false},
        {"8613812345678", false},
        {"138 1234 5678", false},
        {"138-1234-5678", false},
        {"", false},
        {"   ", false},
        {QString::fromUtf8("１３８１２３４５６７８"), false}, // full-width digits
        {QString::fromUtf8("1３８１２３４５６７８"), false},
        {QString::fromUtf8("138١٢٣٤٥٦٧٨"), false}, // Arabic-Indic digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.no.toStdString());
        EXPECT_EQ(TDataModule1::IsMobileNo(c.no), c.valid);
    }
}

} // namespace
