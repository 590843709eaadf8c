// A variable send of 1,000,000 recipients with two placeholders from an xlsx
// sheet, from loading the sheet to the saved history, against the same work
// done with bare calls in the same run: one reader pass, prepared inserts of
// the recipients and of the history rows, and for each of the 1,000 batches
// the request body built, one durable write naming the batch in flight (what
// lets a crash mid-send say which batch's outcome is unknown), a bare post and
// one range update marking its rows sent. And loading the sheet alone against
// the bare reader pass plus the bare inserts.

#include "BenchGateway.h"
#include "BenchSupport.h"
#include "core/uDataModule.h"
#include "files/uWorkbookReader.h"
#include "gateway/uHttpTransport.h"
#include "sending/uVarSend.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <xlsxwriter.h>

// The codec define again, so sqlite3.h declares the same keyed API used by the data module.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

namespace {

constexpr int kRecipients = 1000000;
// 1,000,000 / 1,000 divides exactly into 1,000 batches, so the bare loop's batches cover every
// recipient with none left over.
constexpr int kBatch = 1000; // the default batch of a variable send

QString number(int i) {
    // For example, i = 2 gives 13000000014, and the last recipient, 999999, gives 13006999993;
    // every number stays at eleven digits.
    return QString::number(13000000000LL + qint64(i) * 7);
}
QString name(int i) {
    return QStringLiteral("客户%1").arg(i);
}
QString points(int i) {
    // The points cycle through 0 to 9999 and then repeat.
    return QString::number(i % 10000);
}

struct Fixture {
    Fixture() {
        path = dir.filePath(QStringLiteral("vars.xlsx"));
        // In libxlsxwriter's constant-memory mode rows must be written in ascending order, which
        // the loop below keeps.
        lxw_workbook_options options = {LXW_TRUE, nullptr, LXW_FALSE};
        lxw_workbook* wb = workbook_new_opt(path.toUtf8().constData(), &options);
        lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
        worksheet_write_string(ws, 0, 0, "手机", nullptr);
        worksheet_write_string(ws, 0, 1, "姓名", nullptr);
        worksheet_write_string(ws, 0, 2, "积分", nullptr);
        for (int i = 0; i < kRecipients; ++i) {
            // The phone is written as a numeric cell, not text, so the loader has to turn a number
            // cell back into the phone text. A double holds these eleven-digit values exactly.
            worksheet_write_number(ws, i + 1, 0, double(13000000000LL + qint64(i) * 7), nullptr);
            worksheet_write_string(ws, i + 1, 1, name(i).toUtf8().constData(), nullptr);
            worksheet_write_string(ws, i + 1, 2, points(i).toUtf8().constData(), nullptr);
        }
        workbook_close(wb);

        // The two braced placeholders are the header texts of columns 1 and 2 written above.
        note = QStringLiteral("{姓名}您好，您的积分为{积分}，感谢惠顾！回T退订");
        url = gateway.Url("msg/HttpVarSM");
    }
    QTemporaryDir dir;
    QString path;
    BenchGateway gateway;
    // Both paths work on the gateway's data module, so the application send and the bare calls
    // share one database.
    TDataModule1& dm() { return gateway.DataModule(); }
    QString note;
    QByteArray url;
};

Fixture& fixture() {
    // The million-row sheet is written once, on first use, and never inside a timed loop.
    static Fixture f;
    return f;
}

void BM_VarLoad1M(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        QStringList vars;
        QString error;
        if (LoadSmsVarExcel(f.dm(), f.path, vars, &error) != TVarExcelLoad::Loaded)
            state.SkipWithError(error.toStdString().c_str());
    }
}

void BM_VarSend1M(benchmark::State& state) {
    Fixture& f = fixture();
    // The peak is reset before the loop and read after it, so the counter reflects the peak
    // reached from here through the send.
    ResetPeakMemory();
    for (auto _ : state) {
        QStringList vars;
        QString error;
        if (LoadSmsVarExcel(f.dm(), f.path, vars, &error) != TVarExcelLoad::Loaded) {
            state.SkipWithError(error.toStdString().c_str());
            // Without a loaded sheet there is nothing to send, so the loop stops.
            break;
        }
        TVarSendInput input;
        input.Message = f.note;
        input.Table = VarSms::ExcelTable;
        input.Vars = vars;
        input.ProductIndex = 0;
        QuietSendView view;
        const TNormalSendResult r = RunVarSend(f.dm(), input, view);
        // A run counts only if the send went out and every recipient was accepted.
        if (!r.Sent || r.Accepted != r.Total)
            state.SkipWithError(view.Problem.toStdString().c_str());
        ClearSmsVarRows(f.dm(), VarSms::ExcelTable, nullptr);
    }
    state.counters[kPeakCounter] = PeakMemoryMib();
}

// One reader pass handing each row's three texts to a prepared insert into
// a temporary table, in one transaction.
void bareLoad(sqlite3* db, const QString& path) {
    // The temporary table belongs to this connection only. IF NOT EXISTS lets repeated calls reuse
    // it, and the delete empties it, so each pass inserts the rows afresh.
    sqlite3_exec(db, "CREATE TEMPORARY TABLE IF NOT EXISTS benchRows(a ntext,b ntext,c ntext)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "delete from benchRows", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "insert into benchRows values(?,?,?)", -1, &ins, nullptr);
    TWorkbookReader reader;
    reader.Open(path);
    reader.ReadRows(0, [&](const TWorkbookRow& row) {
        // Row index 0 holds the fixture's header texts, not a recipient.
        if (row.Index == 0)
            return true;
        sqlite3_reset(ins);
        for (int k = 0; k < 3; ++k) {
            const QString& t = row.Text(k);
            // The length is in bytes: each UTF-16 unit takes two, so a 6-unit text binds 12 bytes.
            // SQLITE_TRANSIENT makes SQLite copy the text before returning.
            sqlite3_bind_text16(ins, k + 1, t.utf16(), static_cast<int>(t.size() * 2),
                                SQLITE_TRANSIENT);
        }
        sqlite3_step(ins);
        return true;
    });
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_BareLoad1M(benchmark::State& state) {
    Fixture& f = fixture();
    sqlite3* db = f.dm().UniConnection1.handle();
    for (auto _ : state)
        bareLoad(db, f.path);
}

void BM_BareVarSend1M(benchmark::State& state) {
    Fixture& f = fixture();
    sqlite3* db = f.dm().UniConnection1.handle();
    ResetPeakMemory();
    for (auto _ : state) {
        bareLoad(db, f.path);
        // One transaction covers the history row and all the detail inserts; the batch updates
        // below run after it commits.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "insert into SmsRecords (UserId,SendType,SendTime,TimerTime,TotalCount,"
                     "SendCount,SmsNote,InvestReplys) values(1,'2','2026-12-13 10:00:00','',"
                     "1000000,0,'{姓名}您好',  '')",
                     nullptr, nullptr, nullptr);
        // This is read right after the history insert, before the detail rows move the last rowid.
        const sqlite3_int64 recordId = sqlite3_last_insert_rowid(db);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db,
                           "insert into SmsRecordDetails (RecordId,SendTime,Success,SmsCount,"
                           "MobileNumber,SmsNote) values(?,'2026-12-13 10:00:00',0,1,?,?)",
                           -1, &ins, nullptr);
        // sqlite3_reset keeps earlier bindings, so this record id stays bound through every reset
        // in the loop.
        sqlite3_bind_int64(ins, 1, recordId);
        for (int i = 0; i < kRecipients; ++i) {
            const QString n = number(i);
            // This is the note as it reads with the two placeholders filled in for recipient i.
            const QString text = name(i) + QStringLiteral("您好，您的积分为") + points(i) +
                                 QStringLiteral("，感谢惠顾！回T退订");
            sqlite3_reset(ins);
            sqlite3_bind_text16(ins, 2, n.utf16(), static_cast<int>(n.size() * 2),
                                SQLITE_TRANSIENT);
            sqlite3_bind_text16(ins, 3, text.utf16(), static_cast<int>(text.size() * 2),
                                SQLITE_TRANSIENT);
            sqlite3_step(ins);
        }
        sqlite3_finalize(ins);
        // This relies on the million detail rows having taken consecutive rowids. For example, a
        // last rowid of 3,000,000 gives a first of 2,000,001.
        const sqlite3_int64 first = sqlite3_last_insert_rowid(db) - kRecipients + 1;
        // Committing here leaves every later SendCount write and range update in autocommit, each
        // its own durable write.
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_stmt* sent = nullptr;
        sqlite3_prepare_v2(db,
                           "update SmsRecordDetails set Success=1,SendTime='2026-12-13 "
                           "10:00:01' where ID>=? and ID<=?",
                           -1, &sent, nullptr);
        sqlite3_stmt* inFlight = nullptr;
        sqlite3_prepare_v2(db, "update SmsRecords set SendCount=? where ID=?", -1, &inFlight,
                           nullptr);
        const QString msg = QStringLiteral("{$var}您好，您的积分为{$var}，感谢惠顾！回T退订");
        for (int b = 0; b < kRecipients / kBatch; ++b) {
            QString params;
            // Batch b covers recipients b·1000 through b·1000 + 999; for example, b = 3 spans 3000
            // to 3999.
            for (int i = b * kBatch; i < (b + 1) * kBatch; ++i) {
                // A semicolon goes only between recipients and commas only between one recipient's
                // fields, so the list has no leading separator.
                if (i > b * kBatch)
                    params += QLatin1Char(';');
                params += number(i) + QLatin1Char(',') + name(i) + QLatin1Char(',') + points(i);
            }
            QByteArray body = "account=bench&pswd=pw&params=";
            gateway::AppendFormEncoded(body, params);
            body += "&msg=";
            gateway::AppendFormEncoded(body, msg);
            body += "&needstatus=false&product=1";
            sqlite3_reset(inFlight);
            // The batch index is written to SendCount before the post, so a crash during the post
            // leaves the batch in flight on record.
            sqlite3_bind_int(inFlight, 1, b);
            sqlite3_bind_int64(inFlight, 2, recordId);
            sqlite3_step(inFlight);
            BenchGateway::BarePost(f.url, body);
            sqlite3_reset(sent);
            // The ID range mirrors the recipient range, because the details were inserted in
            // recipient order starting at first.
            sqlite3_bind_int64(sent, 1, first + b * kBatch);
            sqlite3_bind_int64(sent, 2, first + (b + 1) * kBatch - 1);
            sqlite3_step(sent);
        }
        sqlite3_finalize(inFlight);
        sqlite3_finalize(sent);
    }
    state.counters[kPeakCounter] = PeakMemoryMib();
}

} // namespace

// Fixed iteration counts stop the framework from repeating these million-row runs to reach a
// minimum time.
BENCHMARK(BM_BareLoad1M)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VarLoad1M)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareVarSend1M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VarSend1M)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // libcurl's global setup runs once, before any benchmark starts a transfer.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return RunBenchPairs(argc, argv,
                         {{"var_load_1m_rows", "BM_VarLoad1M", "BM_BareLoad1M", 1.5},
                          {"var_send_1m_recipients", "BM_VarSend1M", "BM_BareVarSend1M", 1.5}});
}
