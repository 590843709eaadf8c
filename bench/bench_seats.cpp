// Several seats on one server book (SMSCLIENT_BENCH_PG_URL):
// - eight smsctl processes, each its own seat folder, sending 100,000 numbers
//   each at once through the same account, against one smsctl sending the
//   same 800,000 numbers; a round counts only when the simulator got every
//   number once and every send's history is complete;
// - the records page on a book of 10,000,000 detail rows (many sends of many
//   users), the list of a day and one large send's details read in full,
//   against bare libpq SELECTs of the same rows.

#include "BenchSupport.h"
#include "core/uDataModule.h"
#include "core/uDatabase.h"
#include "gateway/uSmsInterface.h"
#include "gateway/uUserAccounts.h"
#include "records/uRecordsModel.h"
#include "records/uSmsRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

QString serverUrl() {
    return qEnvironmentVariable("SMSCLIENT_BENCH_PG_URL");
}

QString withOption(const QString& url, const QString& option) {
    return url + (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + option;
}

// A schema of its own on the run's server, dropped at the end; url reaches
// the book in it.
struct BenchSchema {
    explicit BenchSchema(const char* prefix)
        : name(QStringLiteral("%1_%2")
                   .arg(QLatin1String(prefix))
                   .arg(QCoreApplication::applicationPid())),
          url(withOption(serverUrl(), QStringLiteral("options=-csearch_path%3D") + name)) {
        if (!admin.openServer(serverUrl()) ||
            !admin.exec(
                QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1").arg(name)))
            qFatal("cannot make the bench schema: %s", qPrintable(admin.lastError()));
    }
    ~BenchSchema() { admin.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(name)); }
    db::Database admin;
    QString name;
    QString url;
};

TDataModuleOptions serverBook(const QString& dir, const QString& url) {
    TDataModuleOptions o;
    o.AppDir = dir + QLatin1Char('/');
    o.DatabaseUrl = url;
    return o;
}

// ---------------------------------------------------------------------------
// Eight seats sending at once

constexpr int kSeats = 8;
constexpr int kPerSeat = 100000;
constexpr qint64 kFirstNumber = 13900000000LL;
const char* const kAccount = "shop";
const char* const kMessage = "【本店】本周六全场八折，欢迎光临！回T退订";

// What one smsctl run gave.
struct SeatRun {
    int Exit = -1;
    QJsonObject Result;
    QString Err;
};

struct SeatsEnv {
    SeatsEnv() : schema("bench_seats") {
        QFile config(dir.filePath(QStringLiteral("sim.json")));
        config.open(QIODevice::WriteOnly);
        config.write(QByteArray(R"({"accounts":[{"account":")") + kAccount +
                     R"(","password":"pw","products":[{"id":"1","name":"p",)"
                     R"("balance":2000000000}]}]})");
        config.close();
        simLog = dir.filePath(QStringLiteral("sim.jsonl"));
        // --until-stdin-closes: a benchmark that dies takes its simulator with it.
        sim.start(QStringLiteral(GATEWAY_SIM_PATH), {"--port", "0", "--config", config.fileName(),
                                                     "--log", simLog, "--until-stdin-closes"});
        sim.waitForStarted();
        while (!sim.canReadLine() && sim.waitForReadyRead(5000)) {
        }
        const int port = sim.readLine().trimmed().toInt();
        if (port <= 0)
            qFatal("the simulator did not start");

        // The shop's account logged in once with its password kept, as every
        // seat then finds it in the shared book.
        {
            TDataModule1 dm(serverBook(dir.filePath(QStringLiteral("setup")), schema.url));
            QString error;
            if (!dm.DataModuleCreate(&error))
                qFatal("cannot create the bench book: %s", qPrintable(error));
            TSmsInterface::Attach(&dm);
            TSmsInterface::Reset();
            const TLoginOutcome login =
                PerformLogin(dm, {kAccount, "pw", QStringLiteral("127.0.0.1:%1").arg(port), true});
            TSmsInterface::Reset();
            TSmsInterface::Attach(nullptr);
            if (login.Result != TLoginOutcome::Ok)
                qFatal("bench login: %s", qPrintable(login.Message));
            dm.DataModuleDestroy();
        }

        QByteArray all;
        for (int s = 0; s < kSeats; ++s) {
            QByteArray part;
            for (int i = 0; i < kPerSeat; ++i)
                part += QByteArray::number(kFirstNumber + s * kPerSeat + i) + '\n';
            seatNumbers << writeFile(QStringLiteral("seat%1.txt").arg(s), part);
            all += part;
            QDir().mkpath(seatHome(s));
        }
        allNumbers = writeFile(QStringLiteral("all.txt"), all);
    }
    ~SeatsEnv() {
        sim.kill();
        sim.waitForFinished();
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(f.fileName()));
        return f.fileName();
    }
    QString seatHome(int seat) const { return dir.filePath(QStringLiteral("seat%1").arg(seat)); }

    // Starts smsctl as seat `seat` sending the numbers of `file`.
    void startSeat(QProcess& p, int seat, const QString& file) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SMSCLIENT_HOME"), seatHome(seat));
        env.insert(QStringLiteral("SMSCLIENT_LOCK_DIR"), seatHome(seat));
        env.insert(QStringLiteral("SMSCLIENT_DB_URL"), schema.url);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SMSCTL_PATH),
                {"send", "--json", "--numbers", file, "--message", QString::fromUtf8(kMessage)});
        p.waitForStarted();
        p.closeWriteChannel();
    }

    QTemporaryDir dir;
    BenchSchema schema;
    QProcess sim;
    QString simLog;
    QStringList seatNumbers;
    QString allNumbers;
};

SeatsEnv& seatsEnv() {
    static SeatsEnv e;
    return e;
}

// What a round is checked against: each send's first number and count.
struct ExpectedSend {
    qint64 First;
    int Count;
};

// Empty when the simulator took every number of the round once and every
// send's history is complete; else what is wrong.
QString checkRound(SeatsEnv& e, qint64 logFrom, const std::vector<SeatRun>& runs,
                   const std::vector<ExpectedSend>& sends) {
    qint64 expected = 0;
    for (const ExpectedSend& s : sends)
        expected += s.Count;
    QStringList failed;
    for (size_t i = 0; i < runs.size(); ++i) {
        const QJsonObject& r = runs[i].Result;
        if (runs[i].Exit != 0 || r.value("accepted").toInt() != sends[i].Count ||
            r.value("total").toInt() != sends[i].Count)
            failed << QStringLiteral("send %1 ended with %2, accepted %3 of %4: %5")
                          .arg(i)
                          .arg(runs[i].Exit)
                          .arg(r.value("accepted").toInt())
                          .arg(sends[i].Count)
                          .arg(runs[i].Err.trimmed().left(300));
    }
    if (!failed.isEmpty())
        return QStringLiteral("%1 of %2 sends failed; %3")
            .arg(failed.size())
            .arg(runs.size())
            .arg(failed.join(QStringLiteral("; ")));

    // The simulator's requests of this round: every number once, nothing else.
    QFile log(e.simLog);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(logFrom))
        return QStringLiteral("cannot read the simulator's log");
    std::unordered_set<qint64> seen;
    seen.reserve(static_cast<size_t>(expected));
    qint64 received = 0;
    while (!log.atEnd()) {
        const QJsonObject entry = QJsonDocument::fromJson(log.readLine()).object();
        if (entry.value("op").toString() != QLatin1String("send"))
            continue;
        if (entry.value("status").toString() != QLatin1String("0"))
            return QStringLiteral("the simulator refused a send: ") +
                   entry.value("status").toString();
        for (const QJsonValue& field : entry.value("form").toArray()) {
            const QJsonArray kv = field.toArray();
            if (kv.at(0).toString() != QLatin1String("mobile"))
                continue;
            const QString mobiles = kv.at(1).toString();
            for (const QStringView n : QStringView(mobiles).split(u',')) {
                ++received;
                const qint64 number = n.toLongLong();
                bool wanted = false;
                for (const ExpectedSend& s : sends)
                    wanted = wanted || (number >= s.First && number < s.First + s.Count);
                if (!wanted)
                    return QStringLiteral("the simulator got a number never sent: ") + n.toString();
                if (!seen.insert(number).second)
                    return QStringLiteral("the simulator got a number twice: ") + n.toString();
            }
        }
    }
    if (received != expected)
        return QStringLiteral("the simulator got %1 of %2 numbers").arg(received).arg(expected);

    // Each history: the record's counts, its own numbers all accepted, its
    // batches all accepted and closed, and their ID ranges holding only its rows.
    db::Database d;
    if (!d.openServer(e.schema.url))
        return QStringLiteral("cannot open the book: ") + d.lastError();
    for (size_t i = 0; i < runs.size(); ++i) {
        const qint64 id = runs[i].Result.value("record_id").toInteger();
        const int n = sends[i].Count;
        const QString first = QString::number(sends[i].First);
        const QString last = QString::number(sends[i].First + n - 1);
        db::Statement rec(d, QStringLiteral("select TotalCount,SendCount from SmsRecords "
                                            "where ID=?"));
        rec.bind(1, id);
        if (!rec.step() || rec.int64(0) != n || rec.int64(1) != n)
            return QStringLiteral("send %1: record %2 is missing or its counts are wrong")
                .arg(i)
                .arg(id);
        // Numbers of one length: n distinct ones between the first and the
        // last are exactly the send's.
        db::Statement details(
            d, QStringLiteral("select count(*),sum(case when Success=1 then 1 else 0 end),"
                              "count(distinct MobileNumber),min(MobileNumber),max(MobileNumber) "
                              "from SmsRecordDetails where RecordId=?"));
        details.bind(1, id);
        if (!details.step() || details.int64(0) != n || details.int64(1) != n ||
            details.int64(2) != n || details.text(3) != first || details.text(4) != last)
            return QStringLiteral("send %1: history of record %2 holds %3 rows, %4 accepted, %5 "
                                  "numbers from %6 to %7; %8 expected from %9 to %10")
                .arg(i)
                .arg(id)
                .arg(details.int64(0))
                .arg(details.int64(1))
                .arg(details.int64(2))
                .arg(details.text(3), details.text(4))
                .arg(n)
                .arg(first, last);
        // The journal: every batch accepted and closed, their parts (one a
        // number) the send's, and each of its rows inside one of its batches.
        // Another seat's rows may lie inside a batch's span: only the send's
        // own rows count.
        db::Statement batches(
            d, QStringLiteral("select count(*),sum(case when State='accepted' and Closed='1' "
                              "then 1 else 0 end),coalesce(sum(SmsCount),0) "
                              "from SmsSendBatches where RecordId=?"));
        batches.bind(1, id);
        if (!batches.step() || batches.int64(0) == 0 || batches.int64(1) != batches.int64(0) ||
            batches.int64(2) != n)
            return QStringLiteral("send %1: the journal of record %2 has %3 batches, %4 accepted "
                                  "and closed, over %5 parts; %6 parts expected")
                .arg(i)
                .arg(id)
                .arg(batches.int64(0))
                .arg(batches.int64(1))
                .arg(batches.int64(2))
                .arg(n);
        db::Statement outside(
            d, QStringLiteral("select count(*) from SmsRecordDetails r where r.RecordId=? and "
                              "not exists (select 1 from SmsSendBatches b where "
                              "b.RecordId=r.RecordId and r.ID>=b.FirstDetailId and "
                              "r.ID<=b.LastDetailId)"));
        outside.bind(1, id);
        if (!outside.step() || outside.int64(0) != 0)
            return QStringLiteral("send %1: %2 rows of record %3 lie in none of its batches")
                .arg(i)
                .arg(outside.int64(0))
                .arg(id);
    }
    return QString();
}

// Runs the sends at once (one smsctl each), times them from the first start
// to the last end, then checks the round.
void seatsRound(benchmark::State& state, const char* name, const std::vector<QString>& files,
                const std::vector<ExpectedSend>& sends) {
    SeatsEnv& e = seatsEnv();
    for (auto _ : state) {
        const qint64 logFrom = QFileInfo(e.simLog).size();
        std::vector<std::unique_ptr<QProcess>> procs;
        QElapsedTimer clock;
        clock.start();
        for (size_t s = 0; s < files.size(); ++s) {
            procs.push_back(std::make_unique<QProcess>());
            e.startSeat(*procs.back(), static_cast<int>(s), files[s]);
        }
        std::vector<SeatRun> runs(files.size());
        for (size_t s = 0; s < procs.size(); ++s) {
            QProcess& p = *procs[s];
            p.waitForFinished(-1);
            runs[s].Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            runs[s].Result = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
            runs[s].Err = QString::fromUtf8(p.readAllStandardError());
        }
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        const QString problem = checkRound(e, logFrom, runs, sends);
        if (!problem.isEmpty()) {
            std::printf("CHECK %s failed after %.1fs: %s\n", name, seconds,
                        problem.toUtf8().constData());
            std::fflush(stdout);
            state.SkipWithError("the round's result is incomplete: its time does not count");
            break;
        }
    }
}

void BM_EightSeatsSend(benchmark::State& state) {
    SeatsEnv& e = seatsEnv();
    std::vector<QString> files;
    std::vector<ExpectedSend> sends;
    for (int s = 0; s < kSeats; ++s) {
        files.push_back(e.seatNumbers[s]);
        sends.push_back({kFirstNumber + s * kPerSeat, kPerSeat});
    }
    seatsRound(state, "seats_8x100k_send_server", files, sends);
}

void BM_OneSeatSend(benchmark::State& state) {
    seatsRound(state, "seats_1x800k_send_server", {seatsEnv().allNumbers},
               {{kFirstNumber, kSeats * kPerSeat}});
}

// ---------------------------------------------------------------------------
// The records page on 10,000,000 detail rows

constexpr qint64 kDetailRows = 10000000;
constexpr int kUsers = 20;
constexpr int kSendRows = 10000; // every send but the chosen one
constexpr int kChosenRows = 500000;
constexpr int kBatchRows = 50000;
constexpr int kCustomersPerUser = 5000;
// The sends before the chosen one; as many come after it.
constexpr int kSendsBefore = static_cast<int>((kDetailRows - kChosenRows) / 2 / kSendRows);
constexpr int kChosen = kSendsBefore + 1;
constexpr int kSends = 2 * kSendsBefore + 1;
constexpr int kChosenUser = 1 + kChosen % kUsers;

// Everything in one SQL text: details, sends, journal and customers made on
// the server itself. The details' indexes are built after their rows.
QByteArray fillSql() {
    QString sql = QStringLiteral(
        "set maintenance_work_mem='256MB';"
        "alter table smsrecorddetails drop constraint smsrecorddetails_pkey;"
        "drop index idx_smsrecorddetails_recordid;"
        // Send r: its first detail ID, its time (four sends a day from
        // 2026-01-01 on) and its user.
        "create temporary table bench_sends as select r,case when r<{chosen} then "
        "(r-1)*{send}+1 when r={chosen} then {before}+1 else {chosenEnd}+(r-{chosen}-1)*{send}+1 "
        "end as f,case when r={chosen} then {chosenRows} else {send} end as n,"
        "to_char(date '2026-01-01'+(r-1)/4,'YYYY-MM-DD')||' '||"
        "lpad(cast(8+((r-1)%4)*3 as text),2,'0')||':00:00' as t,1+r%{users} as u "
        "from generate_series(1,{sends}) r;"
        // Recipient x: an eleven-digit number of its own, one in 97 refused.
        "insert into SmsRecordDetails (ID,RecordId,SendTime,Success,SmsCount,MobileNumber,"
        "SmsNote) select x,r,t,case when x%97=0 then 0 else 1 end,1,"
        "'138'||lpad(cast((x*7919)%100000000 as text),8,'0'),'' from bench_sends,"
        "generate_series(cast(f as bigint),cast(f+n-1 as bigint)) x;"
        "alter table smsrecorddetails add constraint smsrecorddetails_pkey primary key (id);"
        "create index idx_smsrecorddetails_recordid on smsrecorddetails (recordid);"
        "insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,TotalCount,SendCount,"
        "SmsNote,InvestReplys) select r,u,'1','',t,n,n-(f+n-1)/97+(f-1)/97,"
        "'【本店】周末八折，欢迎光临！回T退订','' from bench_sends;"
        // The journal: a batch per {batch} rows, all accepted and closed.
        "insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,LastDetailId,SmsCount,State,"
        "SendTime,Closed,Seat) select r,b+1,f+b*{batch},least(f+(b+1)*{batch},f+n)-1,"
        "least(f+(b+1)*{batch},f+n)-f-b*{batch},'accepted',t,'1','bench' from bench_sends,"
        "generate_series(0,(n-1)/{batch}) b;"
        // Customers of every user; every fifth recipient of the chosen send
        // is one of some user's.
        "insert into CustomerInfo (UserId,TypeId,Name,MobileNumber) select 1+g%{users},1,"
        "'客户'||cast(g as text),'138'||lpad(cast((({before}+1+(g-1)*5)*7919)%100000000 as "
        "text),8,'0') from generate_series(cast(1 as bigint),{customers}) g;"
        "select setval(pg_get_serial_sequence('smsrecorddetails','id'),{rows});"
        "select setval(pg_get_serial_sequence('smsrecords','id'),{sends});"
        "drop table bench_sends;"
        "analyze;");
    const qint64 before = static_cast<qint64>(kSendsBefore) * kSendRows;
    const std::pair<const char*, qint64> values[] = {
        {"{chosenEnd}", before + kChosenRows},
        {"{chosenRows}", kChosenRows},
        {"{chosen}", kChosen},
        {"{before}", before},
        {"{send}", kSendRows},
        {"{sends}", kSends},
        {"{users}", kUsers},
        {"{batch}", kBatchRows},
        {"{customers}", static_cast<qint64>(kUsers) * kCustomersPerUser},
        {"{rows}", kDetailRows}};
    for (const auto& [token, value] : values)
        sql.replace(QLatin1String(token), QString::number(value));
    return sql.toUtf8();
}

struct RecordsEnv {
    RecordsEnv() : schema("bench_records10m"), dm(serverBook(dir.path(), schema.url)) {
        QString error;
        if (!dm.DataModuleCreate(&error))
            qFatal("cannot create the bench book: %s", qPrintable(error));
        dm.UserId = kChosenUser;
        QElapsedTimer clock;
        clock.start();
        PGconn* c = PQconnectdb(schema.url.toUtf8().constData());
        PGresult* r = PQexec(c, fillSql().constData());
        const bool ok =
            PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            qFatal("cannot fill the bench book: %s", PQerrorMessage(c));
        PQclear(r);
        PQfinish(c);
        fillSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;

        db::Statement day(
            dm.UniConnection1,
            QStringLiteral("select substr(SendTime,1,10) from SmsRecords where ID=?"));
        day.bind(1, kChosen);
        if (!day.step())
            qFatal("the chosen send is missing");
        filter.Start = filter.End = QDate::fromString(day.text(0), Qt::ISODate);
        list = RecordsQuery(tabSends, filter, kChosenUser);
        details = DetailsQuery(kChosen, QString(), kChosenUser);
        std::printf("FILL records_page_10m_server rows=%lld sends=%d users=%d seconds=%.1f\n",
                    static_cast<long long>(kDetailRows), kSends, kUsers, fillSeconds);
        std::fflush(stdout);
    }
    QTemporaryDir dir;
    BenchSchema schema;
    TDataModule1 dm;
    TRecordsFilter filter;
    TLazyQuery list;
    TLazyQuery details;
    double fillSeconds = 0;
};

RecordsEnv& recordsEnv() {
    static RecordsEnv e;
    return e;
}

// Every text of every row, as the grid would show it.
qint64 readAll(const TLazyQueryModel& model) {
    qint64 chars = 0;
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            chars += model.Value(r, c).size();
    return chars;
}

// As the page opens on a day and its send: the day's sends, the send's batch
// outcomes and every one of its recipients.
void BM_RecordsPage10M(benchmark::State& state) {
    RecordsEnv& e = recordsEnv();
    db::Database& d = e.dm.UniConnection1;
    for (auto _ : state) {
        TLazyQueryModel list(d);
        TLazyQueryModel details(d);
        if (!list.Run(e.list) || list.rowCount() != 1 || list.Value(0, "ID").toInt() != kChosen) {
            state.SkipWithError("the day's sends are wrong");
            break;
        }
        benchmark::DoNotOptimize(readAll(list));
        benchmark::DoNotOptimize(DetailOutcomeRanges(e.dm, kChosen, kChosenUser).size());
        if (!details.Run(e.details) || details.rowCount() != kChosenRows) {
            state.SkipWithError("the send's details are wrong");
            break;
        }
        benchmark::DoNotOptimize(readAll(details));
    }
}

// One bare statement and its parameters as libpq takes them.
struct BareQuery {
    BareQuery(const QString& sql, const QVariantList& params)
        : text(db::translateSql(sql, nullptr, nullptr)) {
        for (const QVariant& v : params)
            values.push_back(v.toString().toUtf8());
        for (const QByteArray& v : values)
            pointers.push_back(v.constData());
    }
    // The rows read in full; -1 on failure.
    int run(PGconn* c, qint64& chars) const {
        PGresult* r = PQexecParams(c, text.constData(), static_cast<int>(pointers.size()), nullptr,
                                   pointers.data(), nullptr, nullptr, 0);
        const int rows = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : -1;
        if (rows < 0)
            std::fprintf(stderr, "%s\n%s", text.constData(), PQerrorMessage(c));
        const int columns = PQnfields(r);
        for (int row = 0; row < rows; ++row)
            for (int col = 1; col < columns; ++col)
                chars += PQgetisnull(r, row, col) ? 0 : PQgetlength(r, row, col);
        PQclear(r);
        return rows;
    }
    QByteArray text;
    std::vector<QByteArray> values;
    std::vector<const char*> pointers;
};

// The same rows and columns with two bare SELECTs, each over all its rows at
// once: the day's sends in the list's order, the send's recipients by ID.
void BM_BareSelect10M(benchmark::State& state) {
    RecordsEnv& e = recordsEnv();
    const BareQuery list(e.list.RowSql + QStringLiteral(" and ID in (") + e.list.KeySql +
                             QStringLiteral(") order by SendTime desc, ID desc"),
                         e.list.RowParams + e.list.KeyParams);
    const BareQuery details(e.details.RowSql + QStringLiteral(" order by SmsRecordDetails.ID"),
                            e.details.RowParams);
    // Without JIT: one statement over half a million rows would otherwise pay
    // for compiling it, which the model's smaller reads never do; with memory
    // enough to order them without spilling to disk, as the model's reads
    // by key range never need.
    PGconn* c = PQconnectdb(withOption(serverUrl(), QStringLiteral("options=-csearch_path%3D") +
                                                        e.schema.name +
                                                        QStringLiteral("%20-cjit%3Doff"
                                                                       "%20-cwork_mem%3D256MB"))
                                .toUtf8()
                                .constData());
    if (PQstatus(c) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(c));
        PQfinish(c);
        return;
    }
    for (auto _ : state) {
        qint64 chars = 0;
        if (list.run(c, chars) != 1 || details.run(c, chars) != kChosenRows) {
            state.SkipWithError("the bare select is wrong");
            break;
        }
        benchmark::DoNotOptimize(chars);
    }
    PQfinish(c);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (serverUrl().isEmpty()) {
        std::printf("BENCH seats_8x100k_send_server skipped: SMSCLIENT_BENCH_PG_URL is not set\n"
                    "BENCH records_page_10m_server skipped: SMSCLIENT_BENCH_PG_URL is not set\n");
        return 0;
    }
    // Floors first: a round adds its sends to the book the next one writes to.
    benchmark::RegisterBenchmark("BM_OneSeatSend", BM_OneSeatSend)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_EightSeatsSend", BM_EightSeatsSend)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_BareSelect10M", BM_BareSelect10M)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_RecordsPage10M", BM_RecordsPage10M)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    const std::vector<BenchPair> pairs = {
        {"seats_8x100k_send_server", "BM_EightSeatsSend", "BM_OneSeatSend", 1.5},
        {"records_page_10m_server", "BM_RecordsPage10M", "BM_BareSelect10M", 2.0}};
    return RunBenchPairs(argc, argv, pairs);
}
