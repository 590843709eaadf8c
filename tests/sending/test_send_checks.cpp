/*
 * Tests the checks made before a send: the shape of the signature, the opt-out phrase that
 * marketing products need, and the hours in which marketing may be sent. RunSendChecks takes the
 * text and options by reference, asks the asker before each change and applies the change only on
 * yes. The tests therefore trace which questions came, in what order, and what text and timer
 * resulted. The last fixture loads the rules from stored parameters and runs a normal send against
 * the simulator, showing that the amended text is what gets sent, stored and charged.
 */
#include "RecordingSendView.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/uSmsText.h"
#include "gateway/uSmsInterface.h"
#include "sending/uNormalSend.h"
#include "sending/uSendChecks.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// Answers from a queue (empty: no) and keeps what was asked.
class ScriptedAsker : public ISendCheckAsker {
public:
    bool Ask(TSendAsk ask, const QString& question) override {
        Asked.push_back(ask);
        Questions << question;
        if (Answers.empty())
            return false;
        const bool a = Answers.front();
        Answers.pop_front();
        return a;
    }
    void Refuse(const QString& text) override { Refusals << text; }
    // Only the last text is kept, so after several changes it holds the final one.
    void Fixed(const QString& text, const TSendOptions&) override { FixedText = text; }

    std::deque<bool> Answers;
    std::vector<TSendAsk> Asked;
    QStringList Questions;
    QStringList Refusals;
    QString FixedText;
};

// Counts parts with a single part holding up to 70 characters and 67 per part beyond that; for
// example 67 characters make one part while 71 make two.
int parts(const QString& text) {
    return SmsPartsForLength(SendTextLength(text), 70, 67);
}

// Two products; the second is marketing.
TSendRules rules(const QString& signature) {
    TSendRules r;
    r.Signature = signature;
    // Index 0 is 1001 and index 1 is 1002, which is the index product(true) picks.
    r.ProductIds = {"1001", "1002"};
    r.MarketingProducts = {"1002"};
    return r;
}

TSendOptions product(bool marketing) {
    TSendOptions o;
    o.ProductIndex = marketing ? 1 : 0;
    return o;
}

class SendChecksTest : public ::testing::Test {
protected:
    // Ten o'clock lies inside the marketing hours these rules use, so the signature and phrase
    // cases raise no hours question.
    void SetUp() override { Clock::SetFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0))); }
    void TearDown() override { Clock::SetFixed(std::nullopt); }
};

// Ok needs one leading pair of full-width brackets holding 2 to 12 characters, with no other
// full-width bracket anywhere in the text. A text without any full-width bracket is Missing, and
// every other arrangement, including an empty pair, is Malformed.
TEST(SignatureRule, Shapes) {
    struct Case {
        QString text;
        TSignature want;
    } cases[] = {
        {"【沐禾】您好", TSignature::Ok},
        {"【沐禾科技有限公司客服中心】您好", TSignature::Ok},          // 12 characters
        {"【沐】您好", TSignature::Malformed},                         // 1 character
        {"【沐禾科技有限公司客服中心部】您好", TSignature::Malformed}, // 13
        {"您好", TSignature::Missing},
        {"您好【沐禾】", TSignature::Malformed},
        {"【沐禾】您好【周末】特惠", TSignature::Malformed},
        {"【沐禾】您好】", TSignature::Malformed},
        {"【沐禾您好", TSignature::Malformed},
        {"】沐禾】您好", TSignature::Malformed},
        {"【【沐禾】您好", TSignature::Malformed},
        {"[沐禾]您好", TSignature::Missing}, // half-width brackets are text
        {"【】您好", TSignature::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(CheckSignature(c.text), c.want);
    }
}

// The setting is trimmed and one bracket pair is removed. A one-character name, a stray bracket or
// an empty setting gives an empty name.
TEST(SignatureRule, SettingTakesBracketsOffAndRejectsBadNames) {
    EXPECT_EQ(SignatureName("沐禾"), "沐禾");
    EXPECT_EQ(SignatureName(" 【沐禾】 "), "沐禾");
    EXPECT_EQ(SignatureName("沐"), "");
    EXPECT_EQ(SignatureName("沐【禾"), "");
    EXPECT_EQ(SignatureName(""), "");
}

// The signature goes in front in full-width brackets, and the phrase is appended with no
// separator; a marketing text that already contains 退订 or 拒收 needs no phrase. In the two-part
// cases, 67 characters plus the 4-character signature make 71. Likewise 63 characters plus the
// signature and the 4-character phrase make 71, while 63 plus the signature alone would stay at
// 67.
TEST_F(SendChecksTest, SignatureAndOptOutFixesWithTheirCost) {
    const QString s67 = QString(67, QChar(0x4E00)); // 67 characters: one part
    struct Case {
        const char* name;
        QString signature;
        bool marketing;
        QString text;
        std::deque<bool> answers;
        std::vector<TSendAsk> asked;
        bool goes;
        QString sent;
        int parts;
    } cases[] = {
        {"signed text passes", "沐禾", false, "【沐禾】您好", {}, {}, true, "【沐禾】您好", 1},
        {"missing, yes adds it",
         "沐禾",
         false,
         "您好",
         {true},
         {TSendAsk::AddSignature},
         true,
         "【沐禾】您好",
         1},
        {"missing, no stops",
         "沐禾",
         false,
         "您好",
         {false},
         {TSendAsk::AddSignature},
         false,
         "您好",
         1},
        {"signature tips the text into two parts",
         "沐禾",
         false,
         s67,
         {true},
         {TSendAsk::AddSignature},
         true,
         "【沐禾】" + s67,
         2},
        {"none set: a confirmation to go on",
         "",
         false,
         "您好",
         {true},
         {TSendAsk::NoSignature},
         true,
         "您好",
         1},
        {"none set, no stops",
         "",
         false,
         "您好",
         {false},
         {TSendAsk::NoSignature},
         false,
         "您好",
         1},
        {"marketing with 退订 passes",
         "沐禾",
         true,
         "【沐禾】特惠，退订回N",
         {},
         {},
         true,
         "【沐禾】特惠，退订回N",
         1},
        {"marketing with 拒收 passes",
         "沐禾",
         true,
         "【沐禾】特惠，拒收请回复R",
         {},
         {},
         true,
         "【沐禾】特惠，拒收请回复R",
         1},
        {"marketing, phrase appended",
         "沐禾",
         true,
         "【沐禾】特惠",
         {true},
         {TSendAsk::AddOptOut},
         true,
         "【沐禾】特惠回T退订",
         1},
        {"marketing, phrase refused",
         "沐禾",
         true,
         "【沐禾】特惠",
         {false},
         {TSendAsk::AddOptOut},
         false,
         "【沐禾】特惠",
         1},
        {"both fixes, the phrase tips it to two parts",
         "沐禾",
         true,
         QString(63, QChar(0x4E00)),
         {true, true},
         {TSendAsk::AddSignature, TSendAsk::AddOptOut},
         true,
         "【沐禾】" + QString(63, QChar(0x4E00)) + "回T退订",
         2},
        {"not marketing: no phrase needed",
         "沐禾",
         false,
         "【沐禾】特惠",
         {},
         {},
         true,
         "【沐禾】特惠",
         1},
    };
    // With no signature configured, the only question is whether to go on unsigned. The part count
    // is checked even when the send stops, in which case it is counted on the unchanged text. The
    // timer stays off because ten o'clock is inside the hours.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAsker asker;
        asker.Answers = c.answers;
        QString text = c.text;
        TSendOptions options = product(c.marketing);
        EXPECT_EQ(RunSendChecks(rules(c.signature), text, options, asker), c.goes);
        EXPECT_EQ(asker.Asked, c.asked);
        if (c.goes) {
            EXPECT_EQ(text, c.sent);
        }
        EXPECT_EQ(parts(text), c.parts);
        EXPECT_FALSE(options.Timer);
    }
}

// A malformed signature is refused outright, with or without a configured signature and despite
// yes answers waiting, and the text is left as it was.
TEST_F(SendChecksTest, MalformedSignatureRefusedWithoutAQuestion) {
    for (const QString& signature : {QString("沐禾"), QString()}) {
        ScriptedAsker asker;
        asker.Answers = {true, true, true};
        QString text = "您好【沐禾】";
        TSendOptions options = product(true);
        EXPECT_FALSE(RunSendChecks(rules(signature), text, options, asker));
        EXPECT_TRUE(asker.Asked.empty());
        EXPECT_EQ(asker.Refusals, QStringList{MalformedSignatureText()});
        EXPECT_EQ(text, "您好【沐禾】");
    }
}

// The first question names the bracketed signature to add and the second names the phrase; Fixed
// receives the text after both changes.
TEST_F(SendChecksTest, QuestionTextsNameTheFix) {
    ScriptedAsker asker;
    asker.Answers = {true, true};
    QString text = "特惠";
    TSendOptions options = product(true);
    ASSERT_TRUE(RunSendChecks(rules("沐禾"), text, options, asker));
    ASSERT_EQ(asker.Questions.size(), 2);
    EXPECT_EQ(asker.Questions[0], "短信内容缺少签名，是否在开头加上【沐禾】？");
    EXPECT_TRUE(asker.Questions[1].contains("回T退订"));
    EXPECT_EQ(asker.FixedText, "【沐禾】特惠回T退订");
}

// The window includes its start and excludes its end. It wraps past midnight when the start is
// later than the end, and it covers the whole day when the two are equal. NextAllowedStart returns
// the time itself when it is inside the window. Otherwise it returns the next start: the same day
// if the time is before it, the next day if after. For example 23:30 with 08:00-21:00 gives 08:00
// tomorrow, and 12:00 with 20:00-02:00 gives 20:00 the same day.
TEST(AllowedHours, WindowsAndNextStart) {
    const QDate d(2026, 12, 14);
    struct Case {
        const char* name;
        QTime from, to, at;
        bool inside;
        QDateTime next;
    } cases[] = {
        {"inside", {8, 0}, {21, 0}, {10, 0}, true, {d, {10, 0}}},
        {"at the start", {8, 0}, {21, 0}, {8, 0}, true, {d, {8, 0}}},
        {"at the end is out", {8, 0}, {21, 0}, {21, 0}, false, {d.addDays(1), {8, 0}}},
        {"late evening: tomorrow", {8, 0}, {21, 0}, {23, 30}, false, {d.addDays(1), {8, 0}}},
        {"early morning: today", {8, 0}, {21, 0}, {6, 15}, false, {d, {8, 0}}},
        {"across midnight, late", {20, 0}, {2, 0}, {23, 0}, true, {d, {23, 0}}},
        {"across midnight, after midnight", {20, 0}, {2, 0}, {1, 59}, true, {d, {1, 59}}},
        {"across midnight, day: tonight", {20, 0}, {2, 0}, {12, 0}, false, {d, {20, 0}}},
        {"across midnight, at the end", {20, 0}, {2, 0}, {2, 0}, false, {d, {20, 0}}},
        {"from equals to: whole day", {8, 0}, {8, 0}, {3, 0}, true, {d, {3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InAllowedHours(c.at, c.from, c.to), c.inside);
        EXPECT_EQ(NextAllowedStart(QDateTime(d, c.at), c.from, c.to), c.next);
    }
}

// Single-digit hours are accepted and HoursText pads them. Text that does not parse leaves both
// outputs unchanged.
TEST(AllowedHours, ParseSetting) {
    QTime from, to;
    EXPECT_TRUE(ParseHours("22:00-6:30", from, to));
    EXPECT_EQ(from, QTime(22, 0));
    EXPECT_EQ(to, QTime(6, 30));
    EXPECT_EQ(HoursText(from, to), "22:00-06:30");
    EXPECT_FALSE(ParseHours("8点-21点", from, to));
    EXPECT_EQ(from, QTime(22, 0)); // left as it was
}

// The text already carries the signature and the phrase, so any question asked is the hours one,
// and only marketing products are checked. On yes, an immediate send outside the hours becomes
// timed at the next start. A timer inside the hours is kept without asking, and a timer outside
// them is moved to the next start. A timer already in the past is left unchanged with no question.
// An early-morning timer two days ahead moves to 08:00 that same morning.
TEST_F(SendChecksTest, MarketingHoursWithAFixedClock) {
    const QDate d(2026, 12, 14);
    struct Case {
        const char* name;
        QTime now;
        bool timer;
        QDateTime timerAt;
        bool marketing;
        std::deque<bool> answers;
        bool asked;
        bool goes;
        bool timed;
        QDateTime at;
    } cases[] = {
        {"inside, at once", {10, 0}, false, {}, true, {}, false, true, false, {}},
        {"outside, timed to tomorrow 08:00",
         {22, 0},
         false,
         {},
         true,
         {true},
         true,
         true,
         true,
         {d.addDays(1), {8, 0}}},
        {"outside, operator says no", {22, 0}, false, {}, true, {false}, true, false, false, {}},
        {"outside but not marketing", {22, 0}, false, {}, false, {}, false, true, false, {}},
        {"timed inside",
         {22, 0},
         true,
         {d.addDays(1), {9, 30}},
         true,
         {},
         false,
         true,
         true,
         {d.addDays(1), {9, 30}}},
        {"timed outside moves to the next start",
         {10, 0},
         true,
         {d, {23, 0}},
         true,
         {true},
         true,
         true,
         true,
         {d.addDays(1), {8, 0}}},
        {"timed in the past: left to the send's own check",
         {10, 0},
         true,
         {d, {6, 0}},
         true,
         {},
         false,
         true,
         true,
         {d, {6, 0}}},
        {"timed early morning moves to that morning",
         {10, 0},
         true,
         {d.addDays(2), {5, 0}},
         true,
         {true},
         true,
         true,
         true,
         {d.addDays(2), {8, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::SetFixed(QDateTime(d, c.now));
        ScriptedAsker asker;
        asker.Answers = c.answers;
        QString text = "【沐禾】特惠，回T退订";
        TSendOptions options = product(c.marketing);
        options.Timer = c.timer;
        options.TimerAt = c.timerAt;
        EXPECT_EQ(RunSendChecks(rules("沐禾"), text, options, asker), c.goes);
        EXPECT_EQ(!asker.Asked.empty(), c.asked);
        if (c.asked) {
            EXPECT_EQ(asker.Asked.back(), TSendAsk::ScheduleInHours);
        }
        if (c.goes) {
            EXPECT_EQ(options.Timer, c.timed);
            if (c.timed) {
                EXPECT_EQ(options.TimerAt, c.at);
            }
        }
    }
}

TEST_F(SendChecksTest, MidnightWindowFromTheSetting) {
    TSendRules r = rules("沐禾");
    // In the window 20:00-02:00, 23:30 and 01:00 fall inside and raise no question. 15:00 falls
    // outside and, once agreed, is timed for 20:00 the same day.
    ASSERT_TRUE(ParseHours("20:00-02:00", r.HoursFrom, r.HoursTo));
    const QDate d(2026, 12, 14);
    for (const auto& [now, asked] :
         {std::pair{QTime(23, 30), false}, {QTime(1, 0), false}, {QTime(15, 0), true}}) {
        Clock::SetFixed(QDateTime(d, now));
        ScriptedAsker asker;
        asker.Answers = {true};
        QString text = "【沐禾】特惠，回T退订";
        TSendOptions options = product(true);
        ASSERT_TRUE(RunSendChecks(r, text, options, asker));
        EXPECT_EQ(!asker.Asked.empty(), asked) << now.toString().toStdString();
        if (asked) {
            EXPECT_EQ(options.TimerAt, QDateTime(d, QTime(20, 0)));
        }
    }
}

// The rules as stored, and the send itself following a fix.
class SendChecksSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Started());
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->UserId = 1;
        TSmsInterface::Attach(dm.get());
        ASSERT_EQ(TSmsInterface::Login("demo", "demo123", sim.BaseUrl()), "");
        // Ten o'clock is inside the default hours, so only signature and phrase questions arise
        // unless a test moves the clock.
        Clock::SetFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    }
    void TearDown() override {
        Clock::SetFixed(std::nullopt);
        TSmsInterface::Reset();
        TSmsInterface::Attach(nullptr);
    }
    TempHome home;
    SimProcess sim{R"({"accounts":[{"account":"demo","password":"demo123","products":[
        {"id":"1001","name":"行业短信","balance":1000},{"id":"1002","name":"营销短信","balance":1000}]}]})"};
    std::unique_ptr<TDataModule1> dm;
    RecordingView view;
};

// With nothing stored, the signature is empty, the phrase and hours take their defaults, and the
// marketing product is picked by its name. Stored values are trimmed, the signature loses its
// brackets, and the stored product list replaces the name rule.
TEST_F(SendChecksSendTest, RulesFromTheParameters) {
    TSendRules r = LoadSendRules(*dm, TSmsInterface::Products());
    EXPECT_EQ(r.Signature, "");
    EXPECT_EQ(r.OptOutPhrase, "回T退订");
    EXPECT_EQ(r.MarketingProducts, QStringList{"1002"}); // by its name
    EXPECT_EQ(r.HoursFrom, QTime(8, 0));
    EXPECT_EQ(r.HoursTo, QTime(21, 0));

    dm->SetSystemParam(SendRules::SignatureParam, "【沐禾】");
    dm->SetSystemParam(SendRules::OptOutPhraseParam, " 拒收请回复R ");
    dm->SetSystemParam(SendRules::MarketingProductsParam, "1001");
    dm->SetSystemParam(SendRules::MarketingHoursParam, "22:00-06:00");
    r = LoadSendRules(*dm, TSmsInterface::Products());
    EXPECT_EQ(r.Signature, "沐禾");
    EXPECT_EQ(r.OptOutPhrase, "拒收请回复R");
    EXPECT_EQ(r.MarketingProducts, QStringList{"1001"});
    EXPECT_EQ(r.HoursFrom, QTime(22, 0));
    EXPECT_EQ(r.HoursTo, QTime(6, 0));

    // Stored as none marked: none is marketing, whatever the names.
    dm->SetSystemParam(SendRules::MarketingProductsParam, "");
    // Hours that do not parse fall back to the 08:00 start.
    dm->SetSystemParam(SendRules::MarketingHoursParam, "broken");
    r = LoadSendRules(*dm, TSmsInterface::Products());
    EXPECT_TRUE(r.MarketingProducts.isEmpty());
    EXPECT_EQ(r.HoursFrom, QTime(8, 0));
}

// Product index 1 is marketing, so the 63-character text gets both the signature and the phrase
// and grows to 71 characters. That is two parts for each of the two numbers, and both the request
// and SmsNote carry the amended text.
TEST_F(SendChecksSendTest, NormalSendSendsAndCostsTheFixedText) {
    dm->SetSystemParam(SendRules::SignatureParam, "沐禾");
    ScriptedAsker asker;
    asker.Answers = {true, true};
    TNormalSendInput in;
    in.Numbers = {"13800000001", "13800000002"};
    in.Message = QString(63, QChar(0x4E00));
    in.ProductIndex = 1;
    in.Checks = &asker;
    const TNormalSendResult r = RunNormalSend(*dm, in, view);
    ASSERT_TRUE(r.Sent);
    EXPECT_EQ(r.Total, 4); // two parts each once signed and with the phrase
    const QList<QJsonObject> sends = RequestsTo(sim, "/msg/HttpBatchSendSM");
    ASSERT_EQ(sends.size(), 1);
    EXPECT_EQ(FormField(sends[0], "msg"), "【沐禾】" + QString(63, QChar(0x4E00)) + "回T退订");
    EXPECT_EQ(column(dm->UniConnection1, "select SmsNote from SmsRecords"),
              QStringList{"【沐禾】" + QString(63, QChar(0x4E00)) + "回T退订"});
}

TEST_F(SendChecksSendTest, RefusedCheckSendsNothingAndAsksNoBalance) {
    // With no signature stored, the first question is whether to go on unsigned; this asker says
    // no to it.
    ScriptedAsker asker; // says no
    TNormalSendInput in;
    in.Numbers = {"13800000001"};
    in.Message = "特惠";
    in.ProductIndex = 1;
    in.Checks = &asker;
    const int before = sim.Log().size();
    const TNormalSendResult r = RunNormalSend(*dm, in, view);
    EXPECT_FALSE(r.Sent);
    EXPECT_EQ(r.Check, TSendCheck::Refused);
    // The simulator log is unchanged, so not even the balance was asked for.
    EXPECT_EQ(sim.Log().size(), before);
    EXPECT_EQ(column(dm->UniConnection1, "select count(*) from SmsRecords"), QStringList("0"));
}

// At 22:30 the first yes accepts sending unsigned, and because the text already holds 退订 no phrase
// is asked for. The second yes schedules the send for 08:00 the next morning, which reaches the
// gateway as sendTime and the record as TimerTime.
TEST_F(SendChecksSendTest, OutsideHoursSendBecomesTimed) {
    Clock::SetFixed(QDateTime(QDate(2026, 12, 14), QTime(22, 30)));
    ScriptedAsker asker;
    asker.Answers = {true, true};
    TNormalSendInput in;
    in.Numbers = {"13800000001"};
    in.Message = "特惠，退订回T";
    in.ProductIndex = 1;
    in.Checks = &asker;
    const TNormalSendResult r = RunNormalSend(*dm, in, view);
    ASSERT_TRUE(r.Sent);
    const QList<QJsonObject> sends = RequestsTo(sim, "/msg/HttpBatchSendSM");
    ASSERT_EQ(sends.size(), 1);
    EXPECT_EQ(FormField(sends[0], "sendTime"), "20261215080000");
    EXPECT_EQ(column(dm->UniConnection1, "select TimerTime from SmsRecords"),
              QStringList{"2026-12-15 08:00:00"});
}

} // namespace
