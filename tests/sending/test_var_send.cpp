/*
 * Exercises sending of per-recipient variable texts. TVarSmsTemplate scans a template once and
 * produces the filled text, the comma-joined values and a send note with one {$var} marker per
 * filled placeholder. InsertAtCaret places a placeholder in an editor text. The VarSendTest
 * fixture starts a simulated gateway process, logs in through TSmsInterface, and fills a temporary
 * recipient table. RunVarSend is then checked through the simulator's request log and balance, the
 * SmsRecords and SmsRecordDetails rows, and the messages RecordingView collects.
 */
#include "RecordingSendView.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "gateway/uSmsInterface.h"
#include "sending/uVarSend.h"
#include "sending/uVarSmsTemplate.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The first field is the mobile number: every row in these tests starts with a number, and index k
// of a row value matches index k here.
const QStringList kCustomerVars = {"手机", "姓名", "称呼"};

// A value fetched by field index k replaces each placeholder that names a known field, matched
// case-insensitively and literally even with regex characters. Unknown placeholders and those
// split by a line break stay as written. Filled values are not scanned again, and a missing row
// value fills as empty. Commas and semicolons in values become their full-width forms, and \n
// becomes \r\n.
TEST(VarSmsTemplate, OneScanFillsTextValuesAndMarkersAlike) {
    struct Case {
        const char* name;
        QString note;
        QStringList vars;
        QStringList row;
        QString text;
        QString values;
        QString sendNote;
    } cases[] = {
        {"name then appellation",
         "{姓名}{称呼}，您好",
         kCustomerVars,
         {"13800000001", "张三", "先生"},
         "张三先生，您好",
         "张三,先生",
         "{$var}{$var}，您好"},
        {"unknown name stays",
         "{生日}快乐{姓名}",
         kCustomerVars,
         {"13800000001", "张三", "先生"},
         "{生日}快乐张三",
         "张三",
         "{生日}快乐{$var}"},
        {"repeated placeholder",
         "{姓名}/{姓名}",
         kCustomerVars,
         {"13800000001", "张三", "先生"},
         "张三/张三",
         "张三,张三",
         "{$var}/{$var}"},
        {"letter case ignored",
         "{NAME}-{name}-{Name}",
         {"手机", "Name"},
         {"13800000001", "Li"},
         "Li-Li-Li",
         "Li,Li,Li",
         "{$var}-{$var}-{$var}"},
        {"pattern characters are literal",
         "{a.b}{axb}{(x)+}",
         {"手机", "a.b", "(x)+"},
         {"13800000001", "1", "2"},
         "1{axb}2",
         "1,2",
         "{$var}{axb}{$var}"},
        {"brace before a placeholder",
         "{{姓名}，{称呼}",
         kCustomerVars,
         {"13800000001", "张三", "先生"},
         "{张三，先生",
         "张三,先生",
         "{{$var}，{$var}"},
        {"values are not scanned again",
         "{姓名}{称呼}",
         kCustomerVars,
         {"13800000001", "{称呼}", "先生"},
         "{称呼}先生",
         "{称呼},先生",
         "{$var}{$var}"},
        {"separators and line breaks in values",
         "{姓名}:{称呼}",
         kCustomerVars,
         {"13800000001", "a,b;c", "x\ny"},
         "a，b；c:x\r\ny",
         "a，b；c,x\r\ny",
         "{$var}:{$var}"},
        {"no placeholder",
         "您好",
         kCustomerVars,
         {"13800000001", "张三", "先生"},
         "您好",
         "",
         "您好"},
        {"placeholder does not span lines",
         "{姓\r\n名}",
         kCustomerVars,
         {"13800000001", "张三", "先生"},
         "{姓\r\n名}",
         "",
         "{姓\r\n名}"},
        {"missing value is empty",
         "[{c}]",
         {"手机", "b", "c"},
         {"13800000001"},
         "[]",
         "",
         "[{$var}]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TVarSmsTemplate t(c.note, c.vars);
        QString text;
        QString values;
        t.VarRegExReplace([&](int k) { return c.row.value(k); }, text, values);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(t.SendNote(), c.sendNote);
        // The gateway fills one marker per value.
        EXPECT_EQ(t.SendNote().count("{$var}"), static_cast<qsizetype>(t.Fields().size()));
        // The value change keeps lengths: the cost stays that of the raw value.
        EXPECT_EQ(TVarSmsTemplate::VarValue("a,b;c").size(), 5);
    }
}

// The text between start and end is replaced by the insert, and the caret lands after the insert
// in the result: "您好" with caret 2 gives caret 5. Text that is blank only yields the insert alone.
// In these cases leading and trailing blanks are dropped, and a caret inside them lands after the
// remaining text.
TEST(VarSmsTemplate, InsertAtCaretFollowsTheInsertionRule) {
    struct Case {
        const char* name;
        QString text;
        int start;
        int end;
        QString result;
        int caret;
    } cases[] = {
        {"empty", "", 0, 0, "{X}", 3},
        {"blank only", "  \r\n ", 2, 2, "{X}", 3},
        {"caret in the middle", "您好李", 2, 2, "您好{X}李", 5},
        {"caret at the start", "您好", 0, 0, "{X}您好", 3},
        {"caret at the end", "您好", 2, 2, "您好{X}", 5},
        {"selection replaced", "您好张三先生", 2, 4, "您好{X}先生", 5},
        {"whole text selected", "您好", 0, 2, "{X}", 3},
        {"leading blanks move it on", "  ab", 2, 2, "ab{X}", 5},
        {"caret past the trimmed end", "ab   ", 5, 5, "ab{X}", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // It starts at -1, so a call that never sets the caret fails the check.
        int caret = -1;
        EXPECT_EQ(InsertAtCaret(c.text, c.start, c.end, "{X}", &caret), c.result);
        EXPECT_EQ(caret, c.caret);
    }
}

class VarSendTest : public ::testing::Test {
protected:
    // Attach comes before Login so the login goes through this data module. An empty Login result
    // means success.
    void SetUp() override {
        ASSERT_TRUE(sim.Started());
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->UserId = 1;
        TSmsInterface::Attach(dm.get());
        ASSERT_EQ(TSmsInterface::Login("demo", "demo123", sim.BaseUrl()), "");
    }
    // The clock and the interface are both global, so they are reset here to keep later tests from
    // inheriting a fixed time or a login.
    void TearDown() override {
        Clock::SetFixed(std::nullopt);
        TSmsInterface::Reset();
        TSmsInterface::Attach(nullptr);
    }
    // Recipients into tmpCustomerExcel: rows of field values.
    void fill(const QStringList& vars, const QList<QStringList>& rows) {
        ASSERT_TRUE(dm->CreateSmsVarTempTable(VarSms::ExcelTable, vars));
        db::Transaction tx(dm->UniConnection1);
        QString marks = "?";
        for (int k = 1; k < vars.size(); ++k)
            marks += ",?";
        QStringList cols;
        for (int k = 1; k <= vars.size(); ++k)
            cols << QStringLiteral("field%1").arg(k);
        db::Statement ins(dm->UniConnection1, "insert into tmpCustomerExcel (" + cols.join(',') +
                                                  ") values(" + marks + ")");
        for (const QStringList& r : rows) {
            ins.reset();
            for (int k = 0; k < vars.size(); ++k)
                ins.bind(k + 1, r.value(k));
            ASSERT_TRUE(ins.exec());
        }
        ASSERT_TRUE(tx.commit());
    }
    // n recipients whose names grow, so texts cost 1 or 2 parts.
    QList<QStringList> people(int n) {
        QList<QStringList> rows;
        for (int i = 0; i < n; ++i)
            rows << QStringList{QString::number(13800000000LL + i),
                                QString(1 + i % 60, QChar(0x5F20)), i % 2 ? "先生" : "女士"};
        return rows;
    }
    // ProductIndex 0 is the first configured product, with 1000000 left. Product 1 has only 5,
    // which the balance test relies on.
    TVarSendInput input(const QString& note = "{姓名}{称呼}您好，本月积分已到账，请查收。") {
        TVarSendInput in;
        in.Message = note;
        in.Table = VarSms::ExcelTable;
        in.Vars = kCustomerVars;
        in.ProductIndex = 0;
        return in;
    }
    QList<QJsonObject> varSends() const { return RequestsTo(sim, "/msg/HttpVarSM"); }
    static QString field(const QJsonObject& req, const QString& key) { return FormField(req, key); }
    // Reads the live balance of the first account's first product from the simulator's admin
    // state.
    int balance() const {
        const QJsonObject state = sim.AdminGet("/admin/state").object();
        return state["accounts"]
            .toArray()[0]
            .toObject()["products"]
            .toArray()[0]
            .toObject()["balance"]
            .toInt();
    }
    int scalar(const QString& sql) { return column(dm->UniConnection1, sql).value(0).toInt(); }

    TempHome home;
    SimProcess sim{R"({"accounts":[{"account":"demo","password":"demo123","products":[
        {"id":"1001","name":"行业短信","balance":1000000},{"id":"1002","name":"营销短信","balance":5}]}]})"};
    std::unique_ptr<TDataModule1> dm;
    RecordingView view;
};

// The clock is fixed, so "timer in the past" is exactly one second before now. Each case breaks
// one input and expects exactly one message with its kind, text and focus, and nothing sent. The
// balance case needs 2 recipients × 3 parts = 6, more than product 1's 5.
TEST_F(VarSendTest, ChecksInOrderChangeNothing) {
    const QDateTime now(QDate(2026, 12, 13), QTime(10, 0, 0));
    Clock::SetFixed(now);
    fill(kCustomerVars, people(2));
    struct Case {
        const char* name;
        std::function<void(TVarSendInput&)> change;
        QString kind;
        QString text;
        TNormalSendFocus focus;
    } cases[] = {
        {"no recipients", [](TVarSendInput& i) { i.Table = VarSms::CustomerTable; }, "warn",
         "请设置接收短信的手机号码！", TNormalSendFocus::None},
        {"blank template", [](TVarSendInput& i) { i.Message = " \r\n "; }, "warn",
         "请输入短信内容！", TNormalSendFocus::Message},
        {"no product", [](TVarSendInput& i) { i.ProductIndex = -1; }, "warn", "请选择产品！",
         TNormalSendFocus::Product},
        {"timer in the past",
         [&](TVarSendInput& i) {
             i.Timer = true;
             i.TimerAt = now.addSecs(-1);
         },
         "warn", "设置的定时发送时间无效！", TNormalSendFocus::TimerDate},
        {"survey without keywords", [](TVarSendInput& i) { i.Invest = true; }, "info",
         "请设置调查短信回复关键字！", TNormalSendFocus::InvestReplys},
        {"balance short", [](TVarSendInput& i) { i.ProductIndex = 1; }, "warn", "短信余量不足！",
         TNormalSendFocus::Message},
    };
    // The customer table is created empty, so switching Table to it in the first case leaves no
    // recipients.
    ASSERT_TRUE(dm->CreateSmsVarTempTable(VarSms::CustomerTable, kCustomerVars));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.Log.clear();
        TVarSendInput in = input(QString(200, 'x') + "{姓名}"); // 3 parts each
        c.change(in);
        const TNormalSendResult r = RunVarSend(*dm, in, view);
        EXPECT_FALSE(r.Sent);
        ASSERT_EQ(view.Log.size(), 1u);
        EXPECT_EQ(view.Log[0].Kind, c.kind);
        EXPECT_EQ(view.Log[0].Text, c.text);
        EXPECT_EQ(view.Log[0].Focus, c.focus);
    }
    // Even after all checks fail, the Excel recipients must still hold their 2 rows and no record
    // may be saved.
    EXPECT_TRUE(varSends().isEmpty());
    EXPECT_EQ(scalar("select count(*) from SmsRecords"), 0);
    EXPECT_EQ(scalar("select count(*) from tmpCustomerExcel"), 2);
}

// 2500 recipients go out in three requests of 1000, 1000 and 500 ';'-separated entries, each entry
// being number,name,appellation. Names up to 60 characters push some texts to two parts, so Total
// exceeds 2500. The balance must drop by exactly Total.
TEST_F(VarSendTest, BatchesAreAcceptedAndBilledAsRecorded) {
    const int before = balance();
    const QList<QStringList> rows = people(2500);
    fill(kCustomerVars, rows);
    const TNormalSendResult r = RunVarSend(*dm, input(), view);
    ASSERT_TRUE(r.Sent);
    EXPECT_EQ(view.Batches, QStringList({"1/3", "2/3", "3/3"}));
    const auto requests = varSends();
    ASSERT_EQ(requests.size(), 3);
    QList<int> sizes;
    for (const QJsonObject& req : requests) {
        EXPECT_EQ(req["status"].toString(), "0");
        EXPECT_EQ(field(req, "msg"), "{$var}{$var}您好，本月积分已到账，请查收。");
        sizes << field(req, "params").split(';').size();
    }
    EXPECT_EQ(sizes, QList<int>({1000, 1000, 500}));
    EXPECT_EQ(field(requests[0], "params").split(';').first(),
              rows[0][0] + "," + rows[0][1] + "," + rows[0][2]);

    EXPECT_GT(r.Total, 2500); // some texts cost two parts
    EXPECT_EQ(r.Accepted, r.Total);
    EXPECT_EQ(before - balance(), r.Total);
    // The record keeps the raw template with SendType 2 and TotalCount equal to SendCount. The
    // detail rows keep the filled text.
    EXPECT_EQ(
        column(dm->UniConnection1,
               "select TotalCount||'|'||SendCount||'|'||SendType||'|'||SmsNote from SmsRecords"),
        QStringList(QString("%1|%1|2|{姓名}{称呼}您好，本月积分已到账，请查收。").arg(r.Total)));
    EXPECT_EQ(scalar("select sum(SmsCount) from SmsRecordDetails where Success='1'"), r.Total);
    EXPECT_EQ(
        column(dm->UniConnection1, "select SmsNote from SmsRecordDetails order by ID limit 1"),
        QStringList(rows[0][1] + rows[0][2] + "您好，本月积分已到账，请查收。"));
    EXPECT_EQ(view.Texts().last(),
              QString("info:发送完成！\r\n共提交%1条，成功%1条，失败0条。").arg(r.Total));
}

TEST_F(VarSendTest, RefusedSecondBatchKeepsTheFirst) {
    fill(kCustomerVars, people(2500));
    // The simulator answers the second variable send with status 104. No third request follows,
    // and only the first 1000 detail rows, in ID order, are accepted, billed and counted.
    ASSERT_FALSE(sim.AdminPost("/admin/fault",
                               R"({"op":"sendVar","nth":2,"action":"status","status":"104"})")
                     .isNull());
    const int before = balance();
    const TNormalSendResult r = RunVarSend(*dm, input(), view);
    ASSERT_TRUE(r.Sent);
    EXPECT_EQ(varSends().size(), 2);
    const int firstBatch = scalar("select sum(SmsCount) from (select SmsCount from "
                                  "SmsRecordDetails order by ID limit 1000) d");
    EXPECT_EQ(r.Accepted, firstBatch);
    EXPECT_LT(r.Accepted, r.Total);
    EXPECT_EQ(before - balance(), r.Accepted);
    EXPECT_EQ(scalar("select count(*) from SmsRecordDetails where Success='1'"), 1000);
    EXPECT_EQ(scalar("select SendCount from SmsRecords"), r.Accepted);
    ASSERT_GE(view.Log.size(), 2u);
    // The first message logged is the refusal, with the gateway failure prefix.
    EXPECT_TRUE(view.Log[0].Text.startsWith("发送短信失败>>")) << view.Log[0].Text.toStdString();
}

TEST_F(VarSendTest, SeparatorsInValuesReachTheGatewayAsOneValue) {
    // Separators and a line break in values are converted before joining, so the gateway still
    // sees exactly two entries of three values each. The template's own \n is sent as \r\n too.
    fill(kCustomerVars, {{"13800000001", "张,三;", "先\n生"}, {"13800000002", "李四", "女士"}});
    const int before = balance();
    const TNormalSendResult r = RunVarSend(*dm, input("{姓名}{称呼}：\n您好"), view);
    ASSERT_TRUE(r.Sent);
    const auto requests = varSends();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0]["status"].toString(), "0");
    EXPECT_EQ(field(requests[0], "params"), "13800000001,张，三；,先\r\n生;13800000002,李四,女士");
    EXPECT_EQ(field(requests[0], "msg"), "{$var}{$var}：\r\n您好");
    EXPECT_EQ(before - balance(), r.Total);
    EXPECT_EQ(column(dm->UniConnection1, "select SmsNote from SmsRecordDetails order by ID"),
              QStringList({"张，三；先\r\n生：\r\n您好", "李四女士：\r\n您好"}));
}

TEST_F(VarSendTest, PreviewCostsWhatTheSendCosts) {
    // Values of 4, 75 and 140 characters cost 1, 2 and 3 parts. The leading zeros of "0012"
    // survive into the preview table. CalVarSmsCostCount must return the same 6 and count 3
    // recipients.
    fill({"手机", "代码", "称呼"}, {{"13800000001", "0012", "x"},
                                    {"13800000002", QString(75, 'a'), "y"},
                                    {"13800000003", QString(140, 'b'), "z"}});
    int sum = 0;
    ASSERT_TRUE(
        FillSmsVarPreview(*dm, "{代码}", VarSms::ExcelTable, {"手机", "代码", "称呼"}, sum));
    EXPECT_EQ(sum, 6); // 1 + 2 + 3
    EXPECT_EQ(
        column(dm->UniConnection1, "select field2 from tmpSmsVarPreview order by RowNo limit 1"),
        QStringList("0012"));
    std::vector<TVarBatch> batches;
    int tocount = 0;
    bool ok = false;
    EXPECT_EQ(dm->CalVarSmsCostCount("{代码}", VarSms::ExcelTable, {"手机", "代码", "称呼"},
                                     batches, tocount, &ok),
              sum);
    EXPECT_TRUE(ok);
    EXPECT_EQ(tocount, 3);
}

// A field with no column in the table makes preparation fail with one error message. No request is
// sent, no record is saved, and the 3 recipient rows stay.
TEST_F(VarSendTest, FailedPreparationSendsAndSavesNothing) {
    fill(kCustomerVars, people(3));
    TVarSendInput in = input("{姓名}{积分}");
    in.Vars = QStringList(kCustomerVars) << "积分"; // no such column in the table
    const TNormalSendResult r = RunVarSend(*dm, in, view);
    EXPECT_FALSE(r.Sent);
    EXPECT_EQ(view.Texts(), QStringList("err:保存短信记录失败！"));
    EXPECT_TRUE(varSends().isEmpty());
    EXPECT_EQ(scalar("select count(*) from SmsRecords"), 0);
    EXPECT_EQ(scalar("select count(*) from tmpCustomerExcel"), 3);
}

TEST_F(VarSendTest, GroupKeepsOneRowPerNumberAndNoEmptyNumber) {
    db::Database& d = dm->UniConnection1;
    // Group 5 of user 1 holds a duplicate number, an empty number, a blank number and one plain
    // row. Another user's and another group's customers must not be picked up.
    db::Statement ins(d, "insert into CustomerInfo (TypeId,UserId,Name,Appellation,MobileNumber) "
                         "values(?,?,?,?,?)");
    const QList<QStringList> customers = {{"5", "1", "张三", "先生", "13800000001"},
                                          {"5", "1", "张三二", "先生", "13800000001"},
                                          {"5", "1", "无号", "女士", ""},
                                          {"5", "1", "空白", "女士", "  "},
                                          {"5", "1", "李四", "女士", "13800000002"},
                                          {"5", "2", "别人", "先生", "13800000003"},
                                          {"6", "1", "他组", "先生", "13800000004"}};
    for (const QStringList& c : customers) {
        ins.reset();
        for (int k = 0; k < c.size(); ++k)
            ins.bind(k + 1, c[k]);
        ASSERT_TRUE(ins.exec());
    }
    ASSERT_TRUE(dm->CreateSmsVarTempTable(VarSms::CustomerTable, kCustomerVars));
    // For the duplicate number, the expected row keeps the name of the customer inserted first.
    // Running the add a second time must add no rows.
    ASSERT_TRUE(AddSmsVarCustomers(*dm, 5));
    ASSERT_TRUE(AddSmsVarCustomers(*dm, 5)); // twice: nothing more
    EXPECT_EQ(column(d, "select field1||'|'||field2 from tmpCustomerInfo order by RowNo"),
              QStringList({"13800000001|张三", "13800000002|李四"}));
    EXPECT_EQ(SmsVarCount(*dm, VarSms::CustomerTable), 2);

    // Deleting selected rows by row id.
    const QStringList ids = column(d, "select RowNo from tmpCustomerInfo order by RowNo");
    // Rows are deleted by RowNo. Removing the first leaves only 13800000002.
    ASSERT_TRUE(DeleteSmsVarRows(*dm, VarSms::CustomerTable, {ids[0].toLongLong()}, nullptr));
    EXPECT_EQ(column(d, "select field1 from tmpCustomerInfo"), QStringList("13800000002"));
}

TEST_F(VarSendTest, ExcelSheetLoadsOnceCheckedAndTrimmed) {
    const QString file = home.File("vars.xlsx");
    // Header cells become vars. The padded number is trimmed, the "abc" row and the repeated
    // number are dropped, "1,200" stays as text, and the extra cell widens vars with an empty name
    // and fills field4.
    ASSERT_TRUE(WriteXlsx(file, {{"手机", "姓名", "积分"},
                                 {" 13800000001 ", "张三", "1,200"},
                                 {"abc", "坏行", "0"},
                                 {"13800000001", "重复", "9"},
                                 {"13800000002", "李四", "", "多余"}}));
    QStringList vars;
    QString error;
    ASSERT_EQ(LoadSmsVarExcel(*dm, file, vars, &error), TVarExcelLoad::Loaded)
        << error.toStdString();
    EXPECT_EQ(vars, QStringList({"手机", "姓名", "积分", ""}));
    EXPECT_EQ(column(dm->UniConnection1,
                     "select field1||'|'||field2||'|'||field3||'|'||coalesce(field4,'') from "
                     "tmpCustomerExcel order by RowNo"),
              QStringList({"13800000001|张三|1,200|", "13800000002|李四||多余"}));

    const QString bad = home.File("bad.xlsx");
    // Here the first data row holds a name in the number column, so the load answers NotMobile and
    // clears vars.
    ASSERT_TRUE(WriteXlsx(bad, {{"手机", "姓名"}, {"张三", "x"}, {"13800000003", "y"}}));
    EXPECT_EQ(LoadSmsVarExcel(*dm, bad, vars, &error), TVarExcelLoad::NotMobile);
    EXPECT_TRUE(vars.isEmpty());

    // 1200 columns: the number column plus v1..v1199.
    QStringList wide = {"手机"};
    QStringList wideRow = {"13800000003"};
    for (int k = 1; k < 1200; ++k) {
        wide << QString("v%1").arg(k);
        wideRow << "1";
    }
    const QString tooWide = home.File("wide.xlsx");
    ASSERT_TRUE(WriteXlsx(tooWide, {wide, wideRow}));
    error.clear();
    EXPECT_EQ(LoadSmsVarExcel(*dm, tooWide, vars, &error), TVarExcelLoad::Failed);
    EXPECT_TRUE(error.contains("1200")) << error.toStdString();
    // After the failed wide load the Excel table is empty, so the two rows of the earlier
    // successful load are gone as well.
    EXPECT_EQ(SmsVarCount(*dm, VarSms::ExcelTable), 0);

    const QString notBook = home.File("text.xlsx");
    ASSERT_TRUE(writeFile(notBook, "not a workbook"));
    error.clear();
    EXPECT_EQ(LoadSmsVarExcel(*dm, notBook, vars, &error), TVarExcelLoad::Failed);
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
