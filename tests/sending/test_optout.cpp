/*
 * Tests the opt-out list at three levels. NormalNumber and JudgeReply are tested as pure
 * functions; TOptOutList is tested adding, removing, searching and checking numbers for each user
 * in the data module; and normal and variable sends are tested leaving listed numbers out. Every
 * lookup goes through one normal form, so a number listed in one written form is found when it is
 * written in another. The send fixture lists three numbers, one from each source, logs in to the
 * simulator, and then feeds the sends those numbers in five written forms.
 */
#include "RecordingSendView.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "gateway/uSmsInterface.h"
#include "sending/uNormalSend.h"
#include "sending/uOptOutList.h"
#include "sending/uVarSend.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using OptOut::TReplyRule;

// Blanks and dashes are removed and full-width digits become ASCII. A +86, 0086 or 86 prefix is
// stripped only when what follows is a mobile number; otherwise the prefix stays, so
// +8623800000001 keeps its plus sign and 86 10 1234 5678 only loses its blanks.
TEST(OptOutRules, NumbersTakeOneNormalForm) {
    struct Case {
        const char* written;
        const char* normal;
    } cases[] = {
        {"13800000001", "13800000001"},
        {"138 0000 0001", "13800000001"},
        {"138-0000-0001", "13800000001"},
        {"+8613800000001", "13800000001"},
        {"+86 138-0000-0001", "13800000001"},
        {"008613800000001", "13800000001"},
        {"8613800000001", "13800000001"},
        {"１３８００００００01", "13800000001"},
        // Not a mobile number after the prefix: kept as written, less blanks.
        {"86 10 1234 5678", "861012345678"},
        {"+8623800000001", "+8623800000001"},
        {"010-12345678", "01012345678"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(OptOut::NormalNumber(QString::fromUtf8(c.written)), QString::fromUtf8(c.normal));
    }
}

// Added means the reply is nothing but a keyword once blanks, punctuation and brackets are
// removed, full-width forms are folded and case is ignored. Possible means a keyword stands among
// other words, as in 回T or 退订，谢谢. Nothing covers everything else, including a letter keyword
// inside a longer word such as Thanks or STOPPED.
TEST(OptOutRules, RepliesAgainstTheDecision) {
    const QStringList keywords = OptOut::DefaultKeywords.split(',');
    struct Case {
        const char* reply;
        TReplyRule rule;
    } cases[] = {
        {"T", TReplyRule::Added},
        {"t", TReplyRule::Added},
        {" td ", TReplyRule::Added},
        {"Ｔ", TReplyRule::Added},         // full-width letter
        {"ＳＴＯＰ！", TReplyRule::Added}, // full-width with punctuation
        {"Stop.", TReplyRule::Added},
        {"退订", TReplyRule::Added},
        {"退 订。", TReplyRule::Added},
        {"【退订】", TReplyRule::Added},
        {"退定", TReplyRule::Added},
        {"拒收", TReplyRule::Added},
        {"取消订阅", TReplyRule::Added},
        {"n", TReplyRule::Added},
        {"不要退订", TReplyRule::Possible},
        {"退订，谢谢", TReplyRule::Possible},
        {"don't stop", TReplyRule::Possible},
        {"回T", TReplyRule::Possible},
        {"Thanks", TReplyRule::Nothing}, // a letter keyword inside a word is no keyword
        {"STOPPED", TReplyRule::Nothing},
        {"好的，收到", TReplyRule::Nothing},
        {"1", TReplyRule::Nothing},
        {"", TReplyRule::Nothing},
        {"。！", TReplyRule::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(OptOut::JudgeReply(QString::fromUtf8(c.reply), keywords), c.rule);
    }
    // Keywords of the parameter replace the defaults.
    EXPECT_EQ(OptOut::JudgeReply("T", {"QX"}), TReplyRule::Nothing);
    // The match against the given keyword ignores case.
    EXPECT_EQ(OptOut::JudgeReply("qx", {"QX"}), TReplyRule::Added);
}

class OptOutListTest : public ::testing::Test {
protected:
    // The clock is fixed so that entries and removals carry a known time.
    void SetUp() override {
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->UserId = 1;
        Clock::SetFixed(QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0)));
    }
    void TearDown() override { Clock::SetFixed(std::nullopt); }
    // Shows each entry as its number, source and note, in the order List returns them.
    QStringList listed() {
        QStringList out;
        for (const TOptOutEntry& e : TOptOutList(*dm).List())
            out << e.Number + "|" + e.Source + "|" + e.Note;
        return out;
    }
    TempHome home;
    std::unique_ptr<TDataModule1> dm;
};

TEST_F(OptOutListTest, AddRemoveAndContainsAcrossWrittenForms) {
    TOptOutList list(*dm);
    QString why;
    // The written form is reduced to 13800000001 before it is stored, and Contains reduces its
    // argument the same way.
    ASSERT_TRUE(list.Add("+86 138-0000-0001", "manual", "电话要求", &why)) << why.toStdString();
    EXPECT_TRUE(list.Contains("13800000001"));
    EXPECT_TRUE(list.Contains("008613800000001"));
    EXPECT_FALSE(list.Contains("13800000002"));
    // Adding again keeps one row.
    ASSERT_TRUE(list.Add("13800000001", "import", ""));
    // The second add replaced the source and the note on the existing row.
    EXPECT_EQ(listed(), QStringList("13800000001|import|"));
    QString error;
    // Each of these is refused with an error text: no digits left, letters only, a letter O in
    // place of a zero, a lone plus, and a run too long to be a phone number.
    for (const char* bad : {" - ", "abc", "138000000O1", "+", "1234567890123456789012345"}) {
        SCOPED_TRACE(bad);
        error.clear();
        EXPECT_FALSE(list.Add(bad, "manual", "", &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // Another user's list is not this one's.
    dm->UserId = 2;
    EXPECT_FALSE(TOptOutList(*dm).Contains("13800000001"));
    dm->UserId = 1;

    // Remove returns how many numbers it actually took off the list. The 139 number was never
    // listed, so the count is 1.
    EXPECT_EQ(list.Remove({"138 0000 0001", "13900000000"}, "客户重新订阅"), 1);
    EXPECT_FALSE(list.Contains("13800000001"));
    EXPECT_TRUE(listed().isEmpty());
    // The removed number leaves the list, but its row stays in OptOutList holding the removal
    // note.
    EXPECT_EQ(column(dm->UniConnection1, "select RemoveNote from OptOutList"),
              QStringList("客户重新订阅"));
}

// AddFromReply returns true only when it lists the number, so a number already listed gives false.
// The removal is stamped with the fixed clock, which is later than the first reply's time, so that
// reply read again is older than the removal. Only a reply timed after the removal lists the
// number again.
TEST_F(OptOutListTest, ReplyReadAgainDoesNotUndoARemoval) {
    TOptOutList list(*dm);
    const QDateTime replied(QDate(2026, 12, 12), QTime(9, 0, 0));
    EXPECT_TRUE(list.AddFromReply("8613800000001", "T", replied));
    EXPECT_FALSE(list.AddFromReply("13800000001", "T", replied)); // already listed
    EXPECT_EQ(listed(), QStringList("13800000001|reply|T"));
    ASSERT_EQ(list.Remove({"13800000001"}, "误退订"), 1);
    // The same old reply, read again, leaves the removal alone...
    EXPECT_FALSE(list.AddFromReply("13800000001", "T", replied));
    EXPECT_FALSE(list.Contains("13800000001"));
    // ...a new refusal after it lists the number again.
    EXPECT_TRUE(list.AddFromReply("13800000001", "退订", QDateTime(QDate(2026, 12, 14), QTime())));
    EXPECT_TRUE(list.Contains("13800000001"));
}

// Search matches part of the number or part of the note. A lone % finds nothing, and an empty
// search lists every entry.
TEST_F(OptOutListTest, SearchFindsNumberOrNote) {
    TOptOutList list(*dm);
    ASSERT_TRUE(list.Add("13800000001", "manual", "投诉"));
    ASSERT_TRUE(list.Add("13900000002", "manual", "电话"));
    auto numbers = [&](const QString& search) {
        QStringList out;
        for (const TOptOutEntry& e : list.List(search))
            out << e.Number;
        return out;
    };
    EXPECT_EQ(numbers("139"), QStringList("13900000002"));
    EXPECT_EQ(numbers("投诉"), QStringList("13800000001"));
    EXPECT_EQ(numbers("%"), QStringList());
    EXPECT_EQ(numbers("").size(), 2);
}

class OptOutSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Started());
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->UserId = 1;
        TSmsInterface::Attach(dm.get());
        ASSERT_EQ(TSmsInterface::Login("demo", "demo123", sim.BaseUrl()), "");
        TOptOutList list(*dm);
        ASSERT_TRUE(list.Add("13800000001", "reply", "T"));
        ASSERT_TRUE(list.Add("13800000002", "manual", ""));
        ASSERT_TRUE(list.Add("13800000003", "import", ""));
    }
    void TearDown() override {
        TSmsInterface::Reset();
        TSmsInterface::Attach(nullptr);
    }
    // Every number that reached the gateway, in any request to path.
    QStringList received(const char* path, const QString& key, QChar separator) {
        QStringList out;
        for (const QJsonObject& req : RequestsTo(sim, path))
            for (const QString& item : FormField(req, key).split(separator))
                out << item.section(',', 0, 0);
        return out;
    }
    // The opted-out numbers in the forms operators paste them.
    const QStringList optedOutWritten{"+86 138-0000-0001", "008613800000002", "8613800000003",
                                      "138 0000 0001", "13800000002"};

    TempHome home;
    SimProcess sim{R"({"accounts":[{"account":"demo","password":"demo123","products":[
        {"id":"1001","name":"行业短信","balance":1000000}]}]})"};
    std::unique_ptr<TDataModule1> dm;
    RecordingView view;
};

// All five forms name listed numbers, two of them twice, so the skip count of 5 counts written
// entries, not distinct numbers. The two unlisted numbers cost one part each, so the total is 2.
TEST_F(OptOutSendTest, NormalSendLeavesListedNumbersOutInAnyForm) {
    TNormalSendInput in;
    in.Numbers = QStringList{"13900000001"} + optedOutWritten + QStringList{"13900000002"};
    in.Message = "您好";
    in.ProductIndex = 0;
    const TNormalSendResult r = RunNormalSend(*dm, in, view);
    ASSERT_TRUE(r.Sent);
    EXPECT_EQ(r.SkippedOptOut, 5);
    EXPECT_EQ(r.Total, 2);
    EXPECT_EQ(received("/msg/HttpBatchSendSM", "mobile", ','),
              QStringList({"13900000001", "13900000002"}));
    EXPECT_EQ(column(dm->UniConnection1, "select MobileNumber from SmsRecordDetails order by ID"),
              QStringList({"13900000001", "13900000002"}));
    EXPECT_EQ(column(dm->UniConnection1, "select TotalCount from SmsRecords"), QStringList("2"));
    EXPECT_EQ(view.Texts().last(),
              "info:发送完成！\r\n共提交2条，成功2条，失败0条。\r\n已跳过5个退订号码。");
}

// When every number is listed the check itself refuses the send, before any batch request or
// record.
TEST_F(OptOutSendTest, NormalSendOfListedNumbersOnlyIsRefused) {
    TNormalSendInput in;
    in.Numbers = optedOutWritten;
    in.Message = "您好";
    in.ProductIndex = 0;
    const TNormalSendResult r = RunNormalSend(*dm, in, view);
    EXPECT_FALSE(r.Sent);
    EXPECT_EQ(r.Check, TSendCheck::Refused);
    EXPECT_EQ(view.Texts().last(),
              "warn:所有号码均已退订，没有可发送的号码！\r\n已跳过5个退订号码。");
    EXPECT_TRUE(RequestsTo(sim, "/msg/HttpBatchSendSM").isEmpty());
    EXPECT_EQ(column(dm->UniConnection1, "select count(*) from SmsRecords"), QStringList("0"));
}

// A two-column customer table is created and filled with the number in field1 and a name in
// field2. Only the first three written forms go in, which is why three numbers are skipped.
TEST_F(OptOutSendTest, VarSendLeavesListedNumbersOutInAnyForm) {
    const QStringList vars{"MobileNumber", "Name"};
    ASSERT_TRUE(dm->CreateSmsVarTempTable(VarSms::ExcelTable, vars));
    db::Statement ins(dm->UniConnection1,
                      "insert into tmpCustomerExcel(field1,field2) values(?,?)");
    const QStringList rows =
        QStringList{"13900000001"} + optedOutWritten.mid(0, 3) + QStringList{"13900000002"};
    for (const QString& n : rows) {
        // The statement is reset so that it can be bound and run again for the next row.
        ins.reset();
        ASSERT_TRUE(ins.bind(1, n).bind(2, "张").exec());
    }
    TVarSendInput in;
    in.Message = "{Name}您好";
    in.Table = VarSms::ExcelTable;
    in.Vars = vars;
    in.ProductIndex = 0;
    const TNormalSendResult r = RunVarSend(*dm, in, view);
    ASSERT_TRUE(r.Sent);
    EXPECT_EQ(r.SkippedOptOut, 3);
    EXPECT_EQ(received("/msg/HttpVarSM", "params", ';'),
              QStringList({"13900000001", "13900000002"}));
    EXPECT_EQ(column(dm->UniConnection1, "select MobileNumber from SmsRecordDetails order by ID"),
              QStringList({"13900000001", "13900000002"}));
    EXPECT_TRUE(view.Texts().last().endsWith("\r\n已跳过3个退订号码。"));
}

} // namespace
