/*
 * Table-driven unit tests of the simulator's pure functions: part counting for billing, mobile
 * number checks, parsing and filling of variable-message parameters, and form decoding. Each table
 * row runs under SCOPED_TRACE, so a failure names its case.
 */
#include "Billing.h"
#include "Form.h"

#include <gtest/gtest.h>

namespace {

QString repeat(const QString& piece, int n) {
    return piece.repeated(n);
}

// The table implies the rule. Up to 70 UTF-16 units bill one part, and longer texts bill parts of
// 67, so 71 and 134 give 2, 135 gives 3 and 202 gives 4. Length is counted in UTF-16 units, so CR
// LF adds two, and an astral character, a surrogate pair, also adds two: 69 letters plus the emoji
// make 71 units and 2 parts.
TEST(Billing, PartsFollowTheSeventySixtySevenRule) {
    const QString han = QStringLiteral("你");
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    struct Case {
        const char* name;
        QString text;
        int parts;
    } cases[] = {
        {"empty", QString(), 0},
        {"one letter", QStringLiteral("a"), 1},
        {"70 letters", repeat("a", 70), 1},
        {"71 letters", repeat("a", 71), 2},
        {"134 letters", repeat("a", 134), 2},
        {"135 letters", repeat("a", 135), 3},
        {"201 letters", repeat("a", 201), 3},
        {"202 letters", repeat("a", 202), 4},
        {"70 Chinese", repeat(han, 70), 1},
        {"71 Chinese", repeat(han, 71), 2},
        {"CR LF counts two", repeat(han, 69) + "\r\n" + han, 2},
        {"68 letters and CR LF", repeat("a", 68) + "\r\n", 1},
        {"astral character counts two", repeat("a", 69) + emoji, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sim::billedParts(c.text, sim::BillingRule{}), c.parts);
    }
}

TEST(Billing, RuleLengthsAreConfigurable) {
    // The first value is the single-part limit and the second is the part length. Eleven letters
    // exceed 10 and take 11/5 rounded up, which is 3 parts; 16 letters take 4.
    const sim::BillingRule rule{10, 5};
    EXPECT_EQ(sim::billedParts(repeat("a", 10), rule), 1);
    EXPECT_EQ(sim::billedParts(repeat("a", 11), rule), 3);
    EXPECT_EQ(sim::billedParts(repeat("a", 15), rule), 3);
    EXPECT_EQ(sim::billedParts(repeat("a", 16), rule), 4);
}

// Valid means exactly 11 ASCII digits beginning with 1. Surrounding spaces, a country prefix,
// dashes, a letter or a wrong length all fail.
TEST(Billing, MobileNumbers) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"13800138000", true},     {"19999999999", true},
        {"23800138000", false},    {"1380013800", false},
        {"138001380001", false},   {"1380013800a", false},
        {" 13800138000", false},   {"13800138000 ", false},
        {"+8613800138000", false}, {"", false},
        {"138-0013-8000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sim::isMobileNumber(c.text), c.valid);
    }
}

// Entries are split on ';' and fields on ','. The first field is the number, and the rest must be
// exactly markers values. With no markers an entry still needs its comma: "13800000001," passes
// with one empty value, but a bare number does not. A trailing or doubled ';' leaves an empty
// entry, reported as BadNumber. Every error leaves entries empty.
TEST(VarParams, EntriesAndValueCounts) {
    using E = sim::VarParamsError;
    struct Case {
        const char* params;
        int markers;
        E error;
        size_t entries;
    } cases[] = {
        {"13800000001,张三,先生;13800000002,李四,女士", 2, E::None, 2},
        {"13800000001,", 0, E::None, 1},
        {"13800000001,;13800000002,", 0, E::None, 2},
        {"13800000001,", 1, E::None, 1}, // one empty value
        {"13800000001", 0, E::WrongValueCount, 0},
        {"13800000001,x", 0, E::WrongValueCount, 0},
        {"13800000001,a,b", 1, E::WrongValueCount, 0},
        {"13800000001,a", 2, E::WrongValueCount, 0},
        {"13800000001,a;13800000002,a,b", 1, E::WrongValueCount, 0},
        {"", 1, E::NoEntries, 0},
        {"1380000000,a", 1, E::BadNumber, 0},
        {" 13800000001,a", 1, E::BadNumber, 0},
        {"13800000001,a;", 1, E::BadNumber, 0},
        {"13800000001,a;;13800000002,b", 1, E::BadNumber, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const sim::VarParams parsed = sim::parseVarParams(c.params, c.markers);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.entries.size(), c.entries);
    }
}

TEST(VarParams, ValuesFillMarkersInOrder) {
    // There are three markers. The second entry ends in an empty value, so its last marker is
    // replaced by nothing.
    const QString templ = QStringLiteral("{$var}{$var}，您好！{$var}");
    ASSERT_EQ(sim::countVarMarkers(templ), 3);
    const sim::VarParams parsed =
        sim::parseVarParams("13800000001,张三,先生,再见;13800000002,李四,女士,", 3);
    ASSERT_EQ(parsed.error, sim::VarParamsError::None);
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].number, "13800000001");
    EXPECT_EQ(sim::fillVarTemplate(templ, parsed.entries[0].values),
              QStringLiteral("张三先生，您好！再见"));
    EXPECT_EQ(sim::fillVarTemplate(templ, parsed.entries[1].values),
              QStringLiteral("李四女士，您好！"));
    // A marker text inside a value is not filled again.
    EXPECT_EQ(sim::fillVarTemplate(QStringLiteral("{$var}-{$var}"),
                                   {QStringLiteral("{$var}"), QStringLiteral("x")}),
              QStringLiteral("{$var}-x"));
}

// '+' becomes a space, and %XX is decoded in either letter case. An incomplete or non-hex escape
// is kept as written, and %00 yields a NUL byte inside the result.
TEST(Form, ComponentDecoding) {
    struct Case {
        const char* encoded;
        std::string decoded;
    } cases[] = {
        {"a+b", "a b"},      {"%E4%BD%A0", "你"},
        {"%e4%bd%a0", "你"}, {"1%2B1", "1+1"},
        {"%0D%0A", "\r\n"},  {"%7B%24var%7D", "{$var}"},
        {"100%", "100%"},    {"%4", "%4"},
        {"%zz1", "%zz1"},    {"%00x", std::string("\0x", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(sim::decodeFormComponent(c.encoded), c.decoded);
    }
}

// Empty segments are dropped, a key without '=' gets an empty value, and keys are decoded like
// values. The value runs to the next '&', so "a%3Db=c" decodes to "a=b=c".
TEST(Form, FieldsKeepOrderAndDuplicates) {
    using F = sim::FormFields;
    struct Case {
        const char* text;
        F fields;
    } cases[] = {
        {"b=2&a=1&b=3", F{{"b", "2"}, {"a", "1"}, {"b", "3"}}},
        {"&&a=1&", F{{"a", "1"}}},
        {"flag&k=", F{{"flag", ""}, {"k", ""}}},
        {"k=a%3Db=c", F{{"k", "a=b=c"}}},
        {"%6Bey+1=v", F{{"key 1", "v"}}},
        {"", F{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sim::parseForm(c.text), c.fields);
    }
    const F fields = sim::parseForm("b=2&a=1&b=3");
    // formValue points at the first match of a repeated key and is null for a key that is absent.
    ASSERT_NE(sim::formValue(fields, "b"), nullptr);
    EXPECT_EQ(*sim::formValue(fields, "b"), "2");
    EXPECT_EQ(sim::formValue(fields, "c"), nullptr);
}

} // namespace
