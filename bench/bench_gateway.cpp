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
        for (int i = 0; i < 50000; ++i)
            list << QString::number(13000000000LL + i * 37);
        numbers = list.join(',');
        message = QString::fromUtf8("尊敬的客户：本周六全场八折，欢迎光临！回T退订");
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

Fixture& fixture() {
    static Fixture f;
    return f;
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

void BM_BareCurlPost(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        curl_slist* headers = curl_slist_append(
            nullptr, "Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
        curl_easy_setopt(curl, CURLOPT_URL, f.url.constData());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, f.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(f.body.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        if (curl_easy_perform(curl) != CURLE_OK)
            state.SkipWithError("bare post failed");
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
}

void BM_SendSmsNormal(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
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
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return RunBenchPairs(argc, argv,
                         {{"send_normal_50k_batch", "BM_SendSmsNormal", "BM_BareCurlPost", 1.5}});
}
