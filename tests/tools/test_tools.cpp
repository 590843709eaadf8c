/*
 * Tests for the tool features. These cover the phrase groups and the list of texts a user has
 * sent, system parameters saved as a unit, the lookup of a mobile number's location, and the
 * lucky-draw helpers. ToolsTest opens a data module over a fresh TempHome, and its helpers write
 * sent records straight into SmsRecords and read them back through TSmsNoteListModel or plain SQL.
 * Location answers are parsed with ParseMobileLocation and fetched with QueryMobileLocation, first
 * from the simulated gateway and then from scripted servers that push on its time and size limits.
 * The draw tests use seeded engines, so their results repeat from run to run.
 */
#include "core/uDataModule.h"
#include "support/RefuseWrites.h"
#include "support/GatewayFixture.h"
#include "support/ScriptedServer.h"
#include "support/TestSupport.h"
#include "tools/uLuckDraw.h"
#include "tools/uMobileLocation.h"
#include "tools/uSmsNotes.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace {

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
    }
    void sent(int user, const QString& text) {
        // Every row gets the same SendTime, so that column alone cannot tell which text was sent
        // last.
        db::Statement q(dm->UniConnection1,
                        "insert into SmsRecords (UserId,SmsNote,SendTime) values(?,?,?)");
        q.bind(1, user).bind(2, text).bind(3, QString("2024-01-01 00:00:00"));
        ASSERT_TRUE(q.exec());
    }
    QStringList notes(TSmsNoteListModel& model) {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out << model.NoteAt(i);
        return out;
    }
    // First column of the first row, or an empty string when the query returns no rows.
    QString cell(const QString& sql) { return column(dm->UniConnection1, sql).value(0); }

    TempHome home;
    std::unique_ptr<TDataModule1> dm;
};

// The sent texts are the logged-in user's own: each text once, the most
// recently sent first.
TEST_F(ToolsTest, SentTextsAreTheUsersOwnOncePerTextLatestFirst) {
    for (int i = 0; i < 5; ++i)
        sent(1, "周末八折");
    sent(1, "新品到店");
    sent(2, "别人的短信");
    // A later copy of the five-times text puts it ahead of 新品到店, and it still appears once.
    sent(1, "周末八折");
    dm->UserId = 1;
    TSmsNoteListModel model(*dm);
    ASSERT_TRUE(model.ShowSent());
    EXPECT_EQ(notes(model), QStringList({"周末八折", "新品到店"}));
    dm->UserId = 2;
    // Refresh reads again with the current UserId, so the same model switches to user 2's texts.
    ASSERT_TRUE(model.Refresh());
    EXPECT_EQ(notes(model), QStringList("别人的短信"));
}

TEST_F(ToolsTest, GroupsAndPhrases) {
    // The quote in the group name and the CRLF in a phrase must come back unaltered; an empty
    // phrase is stored as well.
    const auto group = smsnotes::AddType(*dm, "节日'问候");
    ASSERT_TRUE(group);
    const auto other = smsnotes::AddType(*dm, "其他");
    ASSERT_TRUE(other);
    ASSERT_TRUE(smsnotes::AddNote(*dm, *group, "It's 春节\r\n快乐"));
    ASSERT_TRUE(smsnotes::AddNote(*dm, *group, ""));
    ASSERT_TRUE(smsnotes::AddNote(*dm, *other, "保留"));
    const smsnotes::TSmsTypes types = smsnotes::LoadTypes(*dm);
    // The sent-texts row is reported by its name apart from Groups, which holds only the two added
    // groups, the first added first.
    EXPECT_EQ(types.SentName, "已发送短语");
    ASSERT_EQ(types.Groups.size(), 2u);
    EXPECT_EQ(types.Groups[0].Name, "节日'问候");

    TSmsNoteListModel model(*dm);
    ASSERT_TRUE(model.ShowGroup(*group));
    EXPECT_EQ(notes(model), QStringList({"It's 春节\r\n快乐", ""}));

    // A group goes with all its phrases, and only with them.
    EXPECT_TRUE(smsnotes::DeleteType(*dm, *group));
    // Of the three phrases, only the one in the other group remains; SmsTypes keeps the other
    // group and the sent-texts row.
    EXPECT_EQ(cell("select count(*) from SmsNotes"), "1");
    EXPECT_EQ(cell("select count(*) from SmsTypes"), "2");
    // The sent texts' row is no group.
    EXPECT_FALSE(smsnotes::DeleteType(*dm, 0));
    // The refused delete leaves the row with ID 0 and its name in place.
    EXPECT_EQ(cell("select Name from SmsTypes where ID=0"), "已发送短语");
}

// A long list opens with its IDs only; texts are read as rows are looked at.
TEST_F(ToolsTest, LongListsReadTextsInChunks) {
    const auto group = smsnotes::AddType(*dm, "多");
    // The thousand inserts run in one transaction, which must commit before the model opens the
    // group.
    db::Transaction tx(dm->UniConnection1);
    for (int i = 0; i < 1000; ++i)
        smsnotes::AddNote(*dm, *group, QStringLiteral("短语%1").arg(i));
    ASSERT_TRUE(tx.commit());
    TSmsNoteListModel model(*dm);
    ASSERT_TRUE(model.ShowGroup(*group));
    EXPECT_EQ(model.rowCount(), 1000);
    // The last row, the first and one in the middle are read in turn, so each read lands far from
    // the one before.
    EXPECT_EQ(model.NoteAt(999), "短语999");
    EXPECT_EQ(model.NoteAt(0), "短语0");
    EXPECT_EQ(model.NoteAt(300), "短语300");
}

TEST_F(ToolsTest, SystemParamsSaveAllOrNothing) {
    ASSERT_TRUE(
        dm->SaveSystemParams({{"AutoDeleteRecords", "0"}, {"RecordSaveDays", "30"}}, nullptr));
    // Only the update of the RecordSaveDays row is refused, with "disk full"; the
    // AutoDeleteRecords update in the same save is not.
    ASSERT_TRUE(RefuseWrites(dm->UniConnection1, "refuse", "UPDATE", "SystemParams", "disk full",
                             "new.ParamName='RecordSaveDays'"));
    QString error;
    EXPECT_FALSE(
        dm->SaveSystemParams({{"AutoDeleteRecords", "1"}, {"RecordSaveDays", "1"}}, &error));
    EXPECT_TRUE(error.contains("disk full")) << error.toStdString();
    // Both parameters keep their first values, so the AutoDeleteRecords change that was allowed
    // was undone together with the refused one.
    EXPECT_EQ(dm->GetSystemParamStr("AutoDeleteRecords", "?"), "0");
    EXPECT_EQ(dm->GetSystemParamStr("RecordSaveDays", "?"), "30");
}

// A full data object gives Found, and non-string members are read as text, as 1 and true show. A
// missing sp gives Failed yet keeps province and city. An array for data, members outside data, a
// body that is not JSON and an empty body all give Failed with empty fields.
TEST(MobileLocation, AnswersAreRead) {
    struct Case {
        const char* body;
        TMobileLocation::Kind kind;
        const char* province;
        const char* city;
        const char* sp;
    } cases[] = {
        {R"({"data":{"province":"北京","city":"北京","sp":"中国移动"}})", TMobileLocation::Found,
         "北京", "北京", "中国移动"},
        // What came before the missing member still shows.
        {R"({"data":{"province":"浙江","city":"杭州"}})", TMobileLocation::Failed, "浙江", "杭州",
         ""},
        {R"({"data":{"province":1,"city":"x","sp":true}})", TMobileLocation::Found, "1", "x",
         "true"},
        {R"({"data":[]})", TMobileLocation::Failed, "", "", ""},
        {R"({"province":"北京"})", TMobileLocation::Failed, "", "", ""},
        {"<html>not json</html>", TMobileLocation::Failed, "", "", ""},
        {"", TMobileLocation::Failed, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const TMobileLocation r = ParseMobileLocation(QString::fromUtf8(c.body));
        EXPECT_EQ(r.Result, c.kind);
        EXPECT_EQ(r.Province, QString::fromUtf8(c.province));
        EXPECT_EQ(r.City, QString::fromUtf8(c.city));
        EXPECT_EQ(r.Sp, QString::fromUtf8(c.sp));
    }
}

class MobileLocationSimTest : public GatewayModuleTest {
protected:
    // Posts a fault script to the simulator's admin endpoint; a null answer fails the test at
    // once.
    void fault(const QByteArray& json) {
        ASSERT_FALSE(sim.AdminPost("/admin/fault", json).isNull()) << json.toStdString();
    }
};

TEST_F(MobileLocationSimTest, LookupAgainstTheService) {
    // With the simulator's address as the server IP, the base URL taken from that address must
    // match the simulator's own.
    dm->SetServerIp(sim.ServerIp());
    // Without its own parameter the service is the gateway's address.
    const QString base = MobileLocationBaseUrl(*dm);
    EXPECT_EQ(base, sim.BaseUrl());

    TMobileLocation r = QueryMobileLocation(base, "13905710000");
    EXPECT_EQ(r.Result, TMobileLocation::Found);
    EXPECT_EQ(r.Province + r.City + r.Sp, "浙江杭州中国移动");

    // An unknown number is answered with 404: a failure, not "no result".
    EXPECT_EQ(QueryMobileLocation(base, "17700000000").Result, TMobileLocation::Failed);

    fault(R"({"op":"location","action":"http500"})");
    // An HTTP 500 and an HTML body with status 200 both give Failed.
    EXPECT_EQ(QueryMobileLocation(base, "13905710000").Result, TMobileLocation::Failed);
    fault(R"({"op":"location","action":"body","body":"<html>busy</html>"})");
    EXPECT_EQ(QueryMobileLocation(base, "13905710000").Result, TMobileLocation::Failed);

    // An older service answering in GBK without naming its charset.
    fault(R"({"op":"location","action":"body","encoding":"gbk","contentType":"application/json",)"
          R"("body":"{\"data\":{\"province\":\"广东\",\"city\":\"深圳\",\"sp\":\"中国电信\"}}"})");
    // The fields come back as the text the GBK body held, although the content type names no
    // charset.
    r = QueryMobileLocation(base, "13312340000");
    EXPECT_EQ(r.Result, TMobileLocation::Found);
    EXPECT_EQ(r.Province + r.City + r.Sp, "广东深圳中国电信");

    // Once MobileCodeUrl is set, it replaces the gateway address; the query to port 1 is expected
    // to fail.
    dm->SetSystemParam("MobileCodeUrl", "http://127.0.0.1:1/");
    EXPECT_EQ(MobileLocationBaseUrl(*dm), "http://127.0.0.1:1/");
    EXPECT_EQ(QueryMobileLocation(MobileLocationBaseUrl(*dm), "13905710000").Result,
              TMobileLocation::Failed);
}

// The lookup ends within its five seconds and holds at most a small answer,
// whatever the service does; each of these used to hold the window for good or
// grow the program without bound.
TEST(MobileLocation, ServiceBoundedInTimeAndSize) {
    // found starts a valid answer but leaves pad's string open, so each server closes it or keeps
    // extending it.
    const std::string found =
        R"({"data":{"province":"北京","city":"北京","sp":"中国移动"},"pad":")";
    auto head = [](const std::string& fields) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + fields + "\r\n";
    };
    // A valid answer, one byte every 300 ms: never a stall.
    ScriptedServer drip([&](ScriptedServer& server, int fd) {
        // The body is complete and its length is declared. At 300 ms a byte, its roughly eighty
        // bytes would take far longer than the lookup's time limit.
        const std::string body = found + "\"}";
        ScriptedServer::Send(fd, head("Content-Length: " + std::to_string(body.size()) + "\r\n"));
        for (char c : body) {
            // Sending stops as soon as the server is stopping or a send fails because the client
            // has gone.
            if (server.Stopping() || !ScriptedServer::Send(fd, std::string(1, c)))
                return;
            server.Pause(300);
        }
    });
    // A valid answer that never ends: its padding goes on until the client
    // leaves (or, unstopped, for 64 MB).
    std::atomic<qint64> streamed = 0;
    ScriptedServer endless([&](ScriptedServer& server, int fd) {
        // No Content-Length is sent, so the answer has no declared end.
        if (!ScriptedServer::Send(fd, head("")) || !ScriptedServer::Send(fd, found))
            return;
        const std::string pad(65536, 'x');
        // At most 1024 blocks of 65536 bytes each, unless the server stops sooner; streamed counts
        // only what each Send accepted.
        for (int i = 0; i < 1024 && !server.Stopping(); ++i) {
            if (!ScriptedServer::Send(fd, pad))
                return;
            streamed += qint64(pad.size());
        }
    });
    // A valid answer, complete, but past the cap.
    ScriptedServer large([&](ScriptedServer&, int fd) {
        // The padding alone is kMaxMobileLocationReply bytes, so the body is past the cap even
        // though it is complete and its length is declared.
        const std::string body = found + std::string(size_t(kMaxMobileLocationReply), 'x') + "\"}";
        ScriptedServer::Send(fd, head("Content-Length: " + std::to_string(body.size()) + "\r\n") +
                                     body);
    });
    struct Case {
        const char* name;
        const ScriptedServer& server;
    } cases[] = {{"drip", drip}, {"stream without end", endless}, {"past the cap", large}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        // Each case must fail with no province, within the time limit plus two seconds, after
        // exactly one request, so the lookup makes no second attempt.
        const TMobileLocation r = QueryMobileLocation(c.server.Url(""), "13800001234");
        EXPECT_EQ(r.Result, TMobileLocation::Failed);
        EXPECT_TRUE(r.Province.isEmpty());
        EXPECT_LT(clock.elapsed(), (kMobileLocationSeconds + 2) * 1000);
        EXPECT_EQ(c.server.Requests(), 1);
    }
    // The client left soon after the cap; the socket buffers took the rest.
    EXPECT_LT(streamed, 16 << 20);
}

} // namespace

namespace {

TEST(LuckDraw, DistinctTrimmedNumbersAndCounts) {
    // Entries are trimmed, blank ones dropped, and only the first of equal numbers is kept, in
    // input order.
    EXPECT_EQ(luckdraw::DistinctNumbers({" 13800000001", "13800000002 ", "", "  ", "13800000001"}),
              QStringList({"13800000001", "13800000002"}));
    struct Case {
        const char* text;
        std::optional<int> count;
    } cases[] = {
        {"5", 5},
        {"", std::nullopt},
        {"0", 0},
        {"abc", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Zero and values up to 2147483647, the largest int, are accepted; empty text, non-numeric
        // text and anything larger give nullopt.
        EXPECT_EQ(luckdraw::ParseCount(c.text), c.count);
    }
}

TEST(LuckDraw, WinnersAreDistinctAndInDrawOrder) {
    // A fixed seed makes every draw below repeat from run to run.
    std::mt19937_64 engine(1);
    const QStringList numbers = {"a", "b", "c", "d", "e"};
    const std::vector<int> all = luckdraw::DrawIndices(5, 5, engine);
    // Drawing all five gives five different indexes, each of 0 to 4 once.
    EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), 5u);
    const std::vector<int> three = luckdraw::DrawIndices(5, 3, engine);
    ASSERT_EQ(three.size(), 3u);
    const QString joined = luckdraw::JoinWinners(numbers, three);
    // JoinWinners takes the numbers at the drawn indexes in draw order, joined by commas, and
    // gives an empty string for no winners.
    EXPECT_EQ(joined, numbers[three[0]] + "," + numbers[three[1]] + "," + numbers[three[2]]);
    EXPECT_EQ(luckdraw::JoinWinners(numbers, {}), "");
}

// Every number is as likely to win, and to be drawn first: a chi-square test
// over many draws with a known engine (critical value for 9 degrees of
// freedom at p = 0.001: 27.88).
TEST(LuckDraw, DrawsAreUniform) {
    std::mt19937_64 engine(20241213);
    constexpr int kPopulation = 10;
    constexpr int kDraws = 30000;
    std::vector<int> won(kPopulation), first(kPopulation);
    // Each draw picks 3 of 10. won counts every pick and first counts only the first, so each
    // number should be near 30000·3/10 = 9000 and 30000/10 = 3000.
    for (int d = 0; d < kDraws; ++d) {
        const std::vector<int> w = luckdraw::DrawIndices(kPopulation, 3, engine);
        for (int i : w)
            ++won[i];
        ++first[w[0]];
    }
    // Pearson's statistic: the sum over the ten counts of (count − expected)² / expected; a count
    // of 9100 against 9000 adds 100²/9000 ≈ 1.11.
    auto chiSquare = [](const std::vector<int>& counts, double expected) {
        double x = 0;
        for (int c : counts)
            x += (c - expected) * (c - expected) / expected;
        return x;
    };
    EXPECT_LT(chiSquare(won, kDraws * 3.0 / kPopulation), 27.88);
    EXPECT_LT(chiSquare(first, kDraws * 1.0 / kPopulation), 27.88);
}

} // namespace
