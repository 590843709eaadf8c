// A normal send of 1,000,000 numbers (20 batches) to the simulator, from the
// number list to the saved history, against the same durable work done with
// bare calls in the same run, in time and in peak memory; on the file and,
// when SMSCLIENT_BENCH_PG_URL names one, on a server. And pasting 200,000
// numbers into the number list against Filter on the same text.

#include "BenchGateway.h"
#include "BenchPrompter.h"
#include "BenchSupport.h"
#include "core/uDataModule.h"
#include "core/ui/uMessageBoxes.h"
#include "gateway/uHttpTransport.h"
#include "gateway/uSmsInterface.h"
#include "sending/uMobileNoFilter.h"
#include "sending/uNormalSend.h"
#include "sending/ui/uFrameSendSms.h"
#include "widgets/NumberListView.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libpq-fe.h>

#include <cstdio>
#include <memory>

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

namespace {

struct Fixture {
    Fixture() {
        // Reserving the million slots up front keeps the appends below from reallocating the list
        // as it grows.
        numbers.reserve(1000000);
        for (int i = 0; i < 1000000; ++i)
            numbers << QString::number(13000000000LL + i * 7);
        message = QString::fromUtf8("尊敬的客户：本周六全场八折，欢迎光临！回T退订");
        for (int b = 0; b < 20; ++b) {
            // Batch b takes indices b*50000 to b*50000+49999; 20 times 50,000 is exactly
            // 1,000,000, so no number is left over and batch 19 ends at index 999999.
            const QStringList batch = numbers.mid(b * 50000, 50000);
            // The same form a batch send posts; only the message goes through the form encoder,
            // while the comma-joined numbers go in as they are.
            QByteArray body = "account=bench&pswd=pw&mobile=" + batch.join(',').toUtf8() + "&msg=";
            gateway::AppendFormEncoded(body, message);
            body += "&needstatus=false&product=1";
            bodies << body;
        }
        // Built once here so the bare posts reuse it without rebuilding it in any timed round.
        url = gateway.Url("msg/HttpBatchSendSM");

        // 200,000 pasted lines, numbers glued to words.
        for (int i = 0; i < 200000; ++i)
            pasted += QStringLiteral("客户%1电话%2\n").arg(i).arg(13500000000LL + i * 3);
    }
    // Its data module is the file book that both the normal and the bare file send write to.
    BenchGateway gateway;
    TDataModule1& dm() { return gateway.DataModule(); }
    QStringList numbers;
    QString message;
    QList<QByteArray> bodies;
    QByteArray url;
    QString pasted;
};

// Built on first use, before any timed loop starts, and then shared by every benchmark in this
// file.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The same send against a book on the server, with its own simulator.
struct ServerFixture {
    // Only reached from the server benchmarks, which main registers only when a server URL is set.
    ServerFixture() : gateway(BenchServerUrl()), url(gateway.Url("msg/HttpBatchSendSM")) {}
    BenchGateway gateway;
    QByteArray url;
};

ServerFixture& serverFixture() {
    static ServerFixture f;
    return f;
}

// The gateway client goes to the simulator of the book being measured.
void useGateway(BenchGateway& gateway) {
    // File and server sends share one gateway interface, so each run attaches it to its own book
    // and logs in against that book's simulator port.
    TSmsInterface::Attach(&gateway.DataModule());
    TSmsInterface::Login("bench", "pw", QStringLiteral("http://127.0.0.1:%1/").arg(gateway.Port()));
}

void normalSend(benchmark::State& state, BenchGateway& gateway) {
    Fixture& f = fixture();
    useGateway(gateway);
    TNormalSendInput input;
    input.Numbers = f.numbers;
    input.Message = f.message;
    input.ProductIndex = 0;
    // Paired with PeakMemoryMib after the loop, so the peak counter covers this benchmark's rounds
    // only.
    ResetPeakMemory();
    for (auto _ : state) {
        // A fresh view each round, so Problem holds only this round's message.
        QuietSendView view;
        const TNormalSendResult r = RunNormalSend(gateway.DataModule(), input, view);
        // A round counts only if it sent and the gateway accepted every number it was given.
        if (!r.Sent || r.Accepted != r.Total)
            state.SkipWithError(view.Problem.toStdString().c_str());
    }
    state.counters[kPeakCounter] = PeakMemoryMib();
}

void BM_NormalSend1M(benchmark::State& state) {
    normalSend(state, fixture().gateway);
}

void BM_NormalSend1MServer(benchmark::State& state) {
    normalSend(state, serverFixture().gateway);
}

// The durable work with bare calls: the record and every detail row inserted
// into the history in one transaction, then for each batch a bare libcurl post
// of the same body and one range update marking its rows sent.
void BM_BareSend1M(benchmark::State& state) {
    Fixture& f = fixture();
    // The raw handle of the same connection the normal send uses, so both write into the same
    // history file.
    sqlite3* db = f.dm().UniConnection1.handle();
    const int count = static_cast<int>(f.numbers.size());
    const int batch = 50000;
    const QByteArray note = f.message.toUtf8();
    ResetPeakMemory();
    for (auto _ : state) {
        // The record and all million details go in under one transaction; outside one, each insert
        // would commit on its own.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* rec = nullptr;
        sqlite3_prepare_v2(db,
                           "insert into SmsRecords (UserId,SendType,SendTime,TimerTime,"
                           "TotalCount,SendCount,SmsNote,InvestReplys) "
                           "values(1,'1','2026-12-13 10:00:00','',?,0,?,'')",
                           -1, &rec, nullptr);
        sqlite3_bind_int(rec, 1, count);
        sqlite3_bind_text(rec, 2, note.constData(), static_cast<int>(note.size()), SQLITE_STATIC);
        sqlite3_step(rec);
        sqlite3_finalize(rec);
        const sqlite3_int64 recordId = sqlite3_last_insert_rowid(db);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db,
                           "insert into SmsRecordDetails (RecordId,SendTime,Success,SmsCount,"
                           "MobileNumber,SmsNote) values(?,'2026-12-13 10:00:00',0,1,?,'')",
                           -1, &ins, nullptr);
        sqlite3_bind_int64(ins, 1, recordId);
        for (const QString& n : f.numbers) {
            sqlite3_reset(ins);
            // The length is in bytes of UTF-16, two per character; SQLITE_STATIC holds because the
            // string lives in the fixture through the step.
            sqlite3_bind_text16(ins, 2, n.utf16(), static_cast<int>(n.size() * 2), SQLITE_STATIC);
            sqlite3_step(ins);
        }
        sqlite3_finalize(ins);
        // The first detail ID is worked back from the last one: a last rowid of 3000000 with a
        // count of 1000000 gives 2000001.
        const sqlite3_int64 first = sqlite3_last_insert_rowid(db) - count + 1;
        // The history is durable before the first post; each batch's update after this point runs
        // on its own.
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

        sqlite3_stmt* sent = nullptr;
        sqlite3_prepare_v2(db,
                           "update SmsRecordDetails set Success=1,SendTime='2026-12-13 "
                           "10:00:01' where ID>=? and ID<=?",
                           -1, &sent, nullptr);
        // Batch b marks IDs first+b*50000 to first+(b+1)*50000-1, so b=0 covers first to
        // first+49999, the same split as the posted bodies.
        for (int b = 0; b < f.bodies.size(); ++b) {
            BenchGateway::BarePost(f.url, f.bodies[b]);
            sqlite3_reset(sent);
            sqlite3_bind_int64(sent, 1, first + b * batch);
            sqlite3_bind_int64(sent, 2, first + (b + 1) * batch - 1);
            sqlite3_step(sent);
        }
        sqlite3_finalize(sent);
    }
    state.counters[kPeakCounter] = PeakMemoryMib();
}

// Always clears the result, so a PQexec call can be passed straight in; a null result counts as
// failure.
bool pgDone(PGresult* r) {
    const bool ok =
        r && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK);
    PQclear(r);
    return ok;
}

// The same durable work with bare libpq on the server: the record and every
// detail row (one COPY, IDs above the highest) in one transaction, then for
// each batch the same bare post and one range update.
void BM_BareSend1MServer(benchmark::State& state) {
    Fixture& f = fixture();
    ServerFixture& s = serverFixture();
    // The bare work goes through the server book's own connection, the same book the normal server
    // send writes to.
    PGconn* c = s.gateway.DataModule().UniConnection1.serverHandle();
    const int count = static_cast<int>(f.numbers.size());
    const int batch = 50000;
    const QByteArray note = f.message.toUtf8();
    // Parameters are passed as text with no types given, so the count goes in as its decimal
    // string.
    const QByteArray total = QByteArray::number(count);
    ResetPeakMemory();
    for (auto _ : state) {
        bool ok = pgDone(PQexec(c, "BEGIN"));
        const char* recValues[] = {total.constData(), note.constData()};
        PGresult* rec = PQexecParams(c,
                                     "insert into SmsRecords (UserId,SendType,SendTime,TimerTime,"
                                     "TotalCount,SendCount,SmsNote,InvestReplys) "
                                     "values(1,'1','2026-12-13 10:00:00','',$1,0,$2,'') "
                                     "returning ID",
                                     2, nullptr, recValues, nullptr, nullptr, 0);
        ok = ok && PQresultStatus(rec) == PGRES_TUPLES_OK;
        const QByteArray recordId = ok ? QByteArray(PQgetvalue(rec, 0, 0)) : QByteArray("0");
        PQclear(rec);
        // Detail IDs are chosen here: the COPY writes base+1 to base+count, above every existing
        // row.
        PGresult* top = PQexec(c, "select coalesce(max(ID),0) from SmsRecordDetails");
        ok = ok && PQresultStatus(top) == PGRES_TUPLES_OK;
        const qint64 base = ok ? QByteArray(PQgetvalue(top, 0, 0)).toLongLong() : 0;
        PQclear(top);
        if (ok) {
            PGresult* copy = PQexec(c, "COPY SmsRecordDetails (ID,RecordId,SendTime,Success,"
                                       "SmsCount,MobileNumber,SmsNote) FROM STDIN");
            ok = PQresultStatus(copy) == PGRES_COPY_IN;
            PQclear(copy);
        }
        QByteArray rows;
        // Rows are flushed in chunks just under 1 MiB, once the buffer reaches 1048320 bytes, so
        // the buffer never grows far past what was reserved.
        rows.reserve(1 << 20);
        for (int i = 0; ok && i < count; ++i) {
            rows += QByteArray::number(base + i + 1);
            rows += '\t';
            rows += recordId;
            rows += "\t2026-12-13 10:00:00\t0\t1\t";
            rows += f.numbers[i].toUtf8();
            // The empty SmsNote is the last tab-separated field, followed by the line's newline,
            // in COPY's text format.
            rows += "\t\n";
            if (rows.size() >= (1 << 20) - 256) {
                ok = PQputCopyData(c, rows.constData(), static_cast<int>(rows.size())) == 1;
                rows.clear();
            }
        }
        ok = ok && PQputCopyData(c, rows.constData(), static_cast<int>(rows.size())) == 1 &&
             PQputCopyEnd(c, nullptr) == 1;
        // Every result of the COPY has to be read until a null comes back before the connection
        // takes another command.
        while (PGresult* r = PQgetResult(c)) {
            ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        // On failure this rolls back, and ok stays false even when the rollback itself succeeds.
        ok = pgDone(PQexec(c, ok ? "COMMIT" : "ROLLBACK")) && ok;
        // The unnamed statement is prepared once and then reused by every batch update below.
        ok = ok && pgDone(PQprepare(c, "",
                                    "update SmsRecordDetails set Success=1,"
                                    "SendTime='2026-12-13 10:00:01' where ID>=$1 and ID<=$2",
                                    2, nullptr));
        for (int b = 0; ok && b < f.bodies.size(); ++b) {
            BenchGateway::BarePost(s.url, f.bodies[b]);
            // Batch b marks IDs base+b*50000+1 to base+(b+1)*50000; b=0 covers base+1 to
            // base+50000.
            const QByteArray from = QByteArray::number(base + b * batch + 1);
            const QByteArray to = QByteArray::number(base + (b + 1) * batch);
            const char* values[] = {from.constData(), to.constData()};
            ok = pgDone(PQexecPrepared(c, "", 2, values, nullptr, nullptr, 0));
        }
        if (!ok)
            state.SkipWithError(PQerrorMessage(c));
    }
    state.counters[kPeakCounter] = PeakMemoryMib();
}

void BM_PasteIntoList(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        // The page and its prompter are made only once across all rounds; with timing paused, only
        // PasteNumbers is measured.
        static TQuietPrompter prompter;
        static TMessageBoxes boxes(prompter);
        static TFrmSendSms* page = nullptr;
        if (!page) {
            page = new TFrmSendSms(f.dm(), boxes);
            page->show();
        }
        // Clearing the list makes every paste start from an empty one.
        page->SetNumbers({});
        state.ResumeTiming();
        page->PasteNumbers(f.pasted);
        benchmark::DoNotOptimize(page->edtNumbersNormal->LineCount());
    }
}

void BM_FilterPasted(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        QStringList list;
        // A fresh list and dictionary each round, just as each paste starts empty.
        TMobileNoDict dict;
        TMobileNoFilter::Filter(f.pasted, list, dict);
        benchmark::DoNotOptimize(list.size());
    }
}

// Copying every row of a million-number list: the selected text against
// joining the same lines with bare Qt.
void BM_CopyAllRows(benchmark::State& state) {
    // The view, its million lines and the selection are all set up once, so only SelectedText is
    // timed.
    static TNumberListView* view = nullptr;
    if (!view) {
        view = new TNumberListView;
        view->SetLines(MillionNumbers());
        view->show();
        view->selectAll();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(view->SelectedText().size());
}

void BM_JoinRows(benchmark::State& state) {
    const QStringList& lines = MillionNumbers();
    // The bare counterpart joins the same lines with the same CRLF separator.
    for (auto _ : state)
        benchmark::DoNotOptimize(lines.join(QStringLiteral("\r\n")).size());
}

} // namespace

// Registered statically; the two server benchmarks are registered in main, and only when a server
// URL is set.
BENCHMARK(BM_CopyAllRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSend1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NormalSend1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilterPasted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteIntoList)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Set before QApplication is built, so the widgets can be shown without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Done before any benchmark runs, since the bare sends post with libcurl.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::vector<BenchPair> pairs = {
        {"normal_send_1m_numbers", "BM_NormalSend1M", "BM_BareSend1M", 1.5, 1.3},
        {"paste_200k_numbers", "BM_PasteIntoList", "BM_FilterPasted", 3.0},
        {"copy_1m_numbers", "BM_CopyAllRows", "BM_JoinRows", 1.5}};
    const bool server = !BenchServerUrl().isEmpty();
    if (server) {
        benchmark::RegisterBenchmark("BM_BareSend1MServer", BM_BareSend1MServer)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark("BM_NormalSend1MServer", BM_NormalSend1MServer)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        // Inserted at position 1, so the server pair follows the file send pair.
        pairs.insert(pairs.begin() + 1, {"normal_send_1m_numbers_server", "BM_NormalSend1MServer",
                                         "BM_BareSend1MServer", 1.5});
    }
    std::map<std::string, double> seconds;
    const int rc = RunBenchPairs(argc, argv, pairs, &seconds);
    // Gives -1 for a benchmark that has no recorded seconds.
    auto figure = [&](const char* name) {
        const auto it = seconds.find(name);
        return it == seconds.end() ? -1.0 : it->second;
    };
    // The four send figures are printed side by side only when the server benchmarks ran.
    if (server)
        std::printf("BENCH normal_send_1m_numbers_engines file_measured=%.6f file_floor=%.6f "
                    "server_measured=%.6f server_floor=%.6f\n",
                    figure("BM_NormalSend1M"), figure("BM_BareSend1M"),
                    figure("BM_NormalSend1MServer"), figure("BM_BareSend1MServer"));
    else
        std::printf("BENCH normal_send_1m_numbers_server skipped: SMSCLIENT_BENCH_PG_URL is not "
                    "set, no server figures\n");
    std::fflush(stdout);
    return rc;
}
