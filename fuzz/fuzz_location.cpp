// The location service's reply: byte 0 picks the HTTP status (its remainder
// by the list's length) and how often the body comes over (from 238 on: 64
// times; from 252 on: without end as far as the reply cap cares), the rest is
// the body, answered through the transport's wire exchange (no network) and
// read by ParseMobileLocation. Run with a memory limit: an answer held past its
// cap is growth, and a finding.

#include "gateway/uHttpTransport.h"
#include "tools/uMobileLocation.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const int kStatuses[] = {200, 200, 200, 200, 200, 200, 204, 301, 302, 304, 399, 400, 404, 500};
gateway::WireReply g_reply;

gateway::WireReply answer(const QByteArray&, const QByteArray&, bool) {
    return g_reply;
}

void check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static int argc = 1;
    static char name[] = "fuzz_location";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    gateway::SetWireExchange(answer);

    g_reply.Status = kStatuses[data[0] % std::size(kStatuses)];
    g_reply.ContentType = "application/json; charset=utf-8";
    g_reply.Body = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const int band = data[0] / int(std::size(kStatuses));
    g_reply.Repeat = band >= 18 ? qint64(1) << 30 : band == 17 ? 64 : 1;
    const bool tooLarge =
        !g_reply.Body.isEmpty() && g_reply.Body.size() * g_reply.Repeat > kMaxMobileLocationReply;
    const TMobileLocation got =
        QueryMobileLocation(QStringLiteral("http://loc.invalid/"), QStringLiteral("13800001234"));
    const int status = g_reply.Status;
    if (tooLarge)
        check(got.Result == TMobileLocation::Failed && got.Province.isEmpty() &&
                  got.City.isEmpty() && got.Sp.isEmpty(),
              "an answer past the cap was read");
    switch (got.Result) {
    case TMobileLocation::Found:
        check(status == 200, "found without a reply");
        break;
    case TMobileLocation::NotFound:
        check(status > 200 && status < 400, "not found from an error or a reply");
        break;
    case TMobileLocation::Failed:
        check(tooLarge || status == 200 || status >= 400, "a completed lookup reported as failed");
        break;
    }
    if (status != 200)
        check(got.Province.isEmpty() && got.City.isEmpty() && got.Sp.isEmpty(),
              "a location read from an error reply");

    // The same body as raw text, as a caller holding it would pass it.
    if (!tooLarge)
        ParseMobileLocation(QString::fromUtf8(g_reply.Body.repeated(qsizetype(g_reply.Repeat))));
    return 0;
}
