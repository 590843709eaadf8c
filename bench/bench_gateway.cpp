// One normal send of a 50,000-number batch to the simulator on loopback,
// against posting the same bytes with a bare libcurl call in the same run.

#include "BenchGateway.h"
#include "BenchSupport.h"
#include "core/uDataModule.h"
#include "gateway/uHttpTransport.h"
#include "gateway/uSmsInterface.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

namespace {

struct Fixture {
    Fixture() {
        QStringList list;
        // Distinct eleven-digit numbers 37 apart: i = 2 gives 13000000074, and the last, i =
        // 49999, gives 13001849963; i * 37 peaks at 1849963, well inside int.
        for (int i = 0; i < 50000; ++i)
            list << QString::number(13000000000LL + i * 37);
        numbers = list.join(',');
        message = QString::fromUtf8("尊敬的客户：本周六全场八折，欢迎光临！回T退订");
        // Only the message is form-encoded; the comma-joined numbers go into the body as they are.
        body = ("account=bench&pswd=pw&mobile=" + numbers + "&msg=" + gateway::FormEncode(message) +
                "&needstatus=false&product=1")
                   .toUtf8();
        url = gateway.Url("msg/HttpBatchSendSM");
    }
    BenchGateway gateway;
    QString numbers;
    QString message;
    QByteArray body;
    QByteArray url;
};

// Built on the first call only, before either timing loop starts, so making the batch and the body
// is never measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_BareCurlPost(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        if (!BenchGateway::BarePost(f.url, f.body))
            state.SkipWithError("bare post failed");
    }
}

void BM_SendSmsNormal(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // An empty string is success; any other text is the error and becomes the reason the run
        // is skipped.
        const QString error =
            TSmsInterface::SendSmsNormal(0, f.numbers, f.message, QString(), false);
        if (!error.isEmpty())
            state.SkipWithError(error.toStdString().c_str());
    }
}

} // namespace

BENCHMARK(BM_BareCurlPost)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SendSmsNormal)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Called once, before either benchmark makes any libcurl call.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return RunBenchPairs(argc, argv,
                         {{"send_normal_50k_batch", "BM_SendSmsNormal", "BM_BareCurlPost", 1.5}});
}
