/*
 * Tests how incoming replies are turned into opt-outs. The fixture seeds four replies under a
 * fixed clock. ApplyReplyOptOut then marks each reply "added", "possible" or nothing. The opt-out
 * list and the replies view must agree with those marks. ConfirmReplyOptOut turns a doubtful reply
 * into a listed one, and the second test replaces the keywords through a system parameter.
 */
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "records/uRecordsModel.h"
#include "records/uSmsRecords.h"
#include "sending/uOptOutList.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class ReplyOptOutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh data module in its own temporary home, so the opt-out list starts
        // empty.
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->UserId = 1;
        Clock::SetFixed(QDateTime(QDate(2024, 5, 10), QTime(12, 0, 0)));
        // The four replies cover four cases: an exact keyword, a keyword with extra text, an
        // ordinary answer, and an English word sent from a number written with a country code, a
        // space and dashes.
        ASSERT_TRUE(dm->UniConnection1.exec(
            "insert into tmpQueryReply (ID,FromNumber,ToNumber,ToTime,Note) values"
            "(1,'1069','13900000001','2024-05-02 08:00:00','退订'),"
            "(2,'1069','13900000002','2024-05-03 08:00:00','退订，谢谢'),"
            "(3,'1069','13900000003','2024-05-04 08:00:00','好的'),"
            "(4,'1069','+86 139-0000-0004','2024-05-05 08:00:00','stop')"));
    }
    void TearDown() override { Clock::SetFixed(std::nullopt); }
    // Reads the replies tab the way the records page does, giving "number|opt-out label" per row
    // in the order of the query.
    QStringList shown() {
        TLazyQueryModel model(dm->UniConnection1);
        EXPECT_TRUE(model.Run(RecordsQuery(tabReplies, {}, 1)));
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.Value(r, "MobileNumber") + "|" + model.Value(r, "OptOut");
        return out;
    }
    TempHome home;
    std::unique_ptr<TDataModule1> dm;
};

TEST_F(ReplyOptOutTest, ReadingRepliesListsRefusalsAndMarksTheDoubtful) {
    // Reply 1 is exactly the keyword, so it is added. Reply 2 holds the keyword plus more text, so
    // it is only "possible". Reply 3 matches nothing.
    const std::vector<TReplyOptOut> replies = ApplyReplyOptOut(*dm);
    QStringList decided;
    for (const TReplyOptOut& r : replies)
        decided << r.From + "|" + r.Time + "|" + r.OptOut;
    EXPECT_EQ(decided, QStringList({"13900000001|2024-05-02 08:00:00|added",
                                    "13900000002|2024-05-03 08:00:00|possible",
                                    "13900000003|2024-05-04 08:00:00|",
                                    "+86 139-0000-0004|2024-05-05 08:00:00|added"}));
    TOptOutList list(*dm);
    EXPECT_TRUE(list.Contains("13900000001"));
    // Reply 4 was listed under its bare digits, not as written in the reply.
    EXPECT_TRUE(list.Contains("13900000004"));
    EXPECT_FALSE(list.Contains("13900000002")); // never added by itself
    EXPECT_FALSE(list.Contains("13900000003"));
    // The rows come newest first (reply 4 at 05-05 down to reply 1 at 05-02), each with its label.
    EXPECT_EQ(shown(), QStringList({"+86 139-0000-0004|已退订", "13900000003|",
                                    "13900000002|可能退订", "13900000001|已退订"}));

    // One click of the operator lists the doubtful one with its text.
    QString error;
    // Confirms by reply ID. The number is listed with source "reply" and the reply's own text as
    // the note.
    ASSERT_TRUE(ConfirmReplyOptOut(*dm, 2, &error)) << error.toStdString();
    EXPECT_TRUE(list.Contains("13900000002"));
    EXPECT_EQ(column(dm->UniConnection1,
                     "select Source||'|'||Note from OptOutList where Number='13900000002'"),
              QStringList("reply|退订，谢谢"));
    EXPECT_EQ(shown()[2], "13900000002|已退订");
    // An ID with no reply fails.
    EXPECT_FALSE(ConfirmReplyOptOut(*dm, 99, &error));
}

TEST_F(ReplyOptOutTest, KeywordsComeFromTheSystemParameter) {
    // The full-width comma separates keywords. The parameter replaces the defaults: "退订" and
    // "stop" no longer count, and "好的" now matches exactly.
    dm->SetSystemParam(OptOut::KeywordsParam, "好的，QX");
    const std::vector<TReplyOptOut> replies = ApplyReplyOptOut(*dm);
    QStringList decided;
    for (const TReplyOptOut& r : replies)
        decided << r.OptOut;
    EXPECT_EQ(decided, QStringList({"", "", "added", ""}));
    EXPECT_TRUE(TOptOutList(*dm).Contains("13900000003"));
}

} // namespace
