#include "uHttpTransport.h"

#include "core/uAppEnv.h"
#include "core/uIniFile.h"
#include "core/uInputBlocker.h"
#include "sending/uVelkStringList.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace gateway {

namespace {

TransportTimeouts g_timeouts;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header lines are not part of the body's cap; a service that sends them
// without end is stopped here.
constexpr qint64 kMaxHeaderBytes = 64 * 1024;

// The reply as it comes in, refused once it would pass its cap.
struct ReplyBuffer {
    QByteArray Body;
    QByteArray ContentType; // the value of the Content-Type header
    qint64 Cap = kMaxGatewayReply;
    qint64 HeaderBytes = 0;
    bool TooLarge = false;

    bool append(const char* data, qint64 n) {
        if (n > Cap - Body.size()) {
            TooLarge = true;
            return false;
        }
        Body.append(data, static_cast<qsizetype>(n));
        return true;
    }
};

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    // A short count makes libcurl end the transfer.
    return static_cast<ReplyBuffer*>(target)->append(data, static_cast<qint64>(size * count))
               ? size * count
               : 0;
}

size_t readHeader(char* data, size_t size, size_t count, void* target) {
    auto* reply = static_cast<ReplyBuffer*>(target);
    const qint64 n = static_cast<qint64>(size * count);
    reply->HeaderBytes += n;
    if (reply->HeaderBytes > kMaxHeaderBytes) {
        reply->TooLarge = true;
        return 0;
    }
    const QByteArray line(data, static_cast<qsizetype>(n));
    // Each reply of a redirect or a "100 Continue" starts anew.
    if (line.startsWith("HTTP/"))
        reply->ContentType.clear();
    else if (line.toLower().startsWith("content-type:"))
        reply->ContentType = line.mid(13).trimmed();
    return size * count;
}

// Gives up when no byte has moved either way for the stall time. libcurl's own
// low-speed check averages over several seconds and reacts late.
struct StallWatch {
    curl_off_t Down = -1;
    curl_off_t Up = -1;
    std::chrono::steady_clock::time_point LastMove = std::chrono::steady_clock::now();
    std::chrono::milliseconds Limit{0};
    bool Stalled = false;
};

int onProgress(void* p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* w = static_cast<StallWatch*>(p);
    const auto now = std::chrono::steady_clock::now();
    if (dlnow != w->Down || ulnow != w->Up) {
        w->Down = dlnow;
        w->Up = ulnow;
        w->LastMove = now;
        return 0;
    }
    if (now - w->LastMove >= w->Limit) {
        w->Stalled = true;
        return 1;
    }
    return 0;
}

int failureOf(CURLcode rc) {
    switch (rc) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return kFailConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return kFailTimeout;
    default:
        return kFailTransfer;
    }
}

WireExchange g_exchange = nullptr;

// A completed exchange: only status 200 with a body that decodes to text is a reply.
void takeReply(HttpResult& result, int status, const QByteArray& body,
               const QByteArray& contentType) {
    result.Status = status;
    if (status == 200) {
        result.Body = DecodeBody(body, contentType);
        if (result.Body.isEmpty())
            result.Failure = kFailEmptyReply;
    } else {
        result.Failure = status;
    }
}

HttpResult perform(const QByteArray& url, const QByteArray& data, bool post,
                   TransportTimeouts timeouts) {
    HttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.Failure = kFailTransfer;
        return result;
    }
    ReplyBuffer reply;
    reply.Cap = timeouts.MaxReplyBytes;
    curl_slist* headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.ConnectMs));
    if (timeouts.TotalSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.TotalSeconds) * 1000);
    // A declared length past the cap is refused before its body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(reply.Cap));
    StallWatch watch;
    watch.Limit = std::chrono::seconds(timeouts.StallSeconds);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    // The gateway is reached directly; a proxy set in the environment must not
    // see the password.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (post) {
        headers = curl_slist_append(
            headers, "Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
    }
    const CURLcode rc = curl_easy_perform(curl);
    if (post) {
        // The request line and headers count as well: an empty body "went out
        // whole" on a connection that was never made.
        long headerBytes = 0;
        curl_off_t uploaded = 0;
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &headerBytes);
        curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        result.BodySent = headerBytes > 0 && uploaded >= static_cast<curl_off_t>(data.size());
    }
    if (rc == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        takeReply(result, static_cast<int>(status), reply.Body, reply.ContentType);
    } else if (reply.TooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        result.Failure = kFailTooLarge;
    } else {
        result.Failure = watch.Stalled ? kFailTimeout : failureOf(rc);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

} // namespace

QString DecodeBody(const QByteArray& body, const QByteArray& contentType) {
    static const QRegularExpression charsetRe(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto m = charsetRe.match(QString::fromLatin1(contentType));
    if (m.hasMatch()) {
        QStringDecoder decoder(m.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // Undeclared: UTF-8 when the bytes are valid UTF-8, else the Chinese code
    // page that older services answer in.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb18030("GB18030");
    return gb18030.isValid() ? QString(gb18030.decode(body)) : text;
}

void SetWireExchange(WireExchange exchange) {
    g_exchange = exchange;
}

void SetTimeouts(const TransportTimeouts& timeouts) {
    g_timeouts = timeouts;
}

TransportTimeouts Timeouts() {
    return g_timeouts;
}

void AppendFormEncoded(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    out.reserve(out.size() + bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || (c != 0 && std::strchr("!$'()*-.@_", c));
        if (keep) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

QString FormEncode(const QString& text) {
    QByteArray out;
    AppendFormEncoded(out, text);
    return QString::fromLatin1(out);
}

HttpResult Request(const QString& url, const QByteArray& d, bool post) {
    return Request(url, d, post, g_timeouts);
}

HttpResult Request(const QString& url, const QByteArray& d, bool post,
                   const TransportTimeouts& timeouts) {
    initCurlOnce();
    QByteArray u = url.toUtf8();
    if (!post)
        u += '?' + d;
    if (g_exchange) {
        HttpResult result;
        const WireReply wire = g_exchange(u, d, post);
        result.BodySent = post;
        ReplyBuffer reply;
        reply.Cap = timeouts.MaxReplyBytes;
        if (!wire.Body.isEmpty() && wire.Repeat > 0) {
            // Pieces of about 64 KiB, as a socket hands them over.
            const qint64 perPiece = std::clamp<qint64>(65536 / wire.Body.size(), 1, wire.Repeat);
            const QByteArray piece = wire.Body.repeated(static_cast<qsizetype>(perPiece));
            qint64 left = wire.Repeat;
            for (; left >= perPiece && reply.append(piece.constData(), piece.size());
                 left -= perPiece) {
            }
            for (; left > 0 && left < perPiece &&
                   reply.append(wire.Body.constData(), wire.Body.size());
                 --left) {
            }
        }
        if (reply.TooLarge)
            result.Failure = kFailTooLarge;
        else
            takeReply(result, wire.Status, reply.Body, wire.ContentType);
        return result;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return perform(u, d, post, timeouts);

    // The request runs beside the user-interface thread so that the window
    // keeps painting; input is dropped meanwhile, so nothing else starts.
    TInputBlocker block;
    HttpResult result;
    QEventLoop loop;
    std::thread worker([&] {
        result = perform(u, d, post, timeouts);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return result;
}

namespace {

// The second field of the reply's status line; none without a completed reply
// whose first line holds a comma.
std::optional<QString> statusField(const HttpResult& result) {
    if (result.Failure != 0)
        return std::nullopt;
    const qsizetype end = result.Body.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    const QString first = end < 0 ? result.Body : result.Body.left(end);
    if (!first.contains(QLatin1Char(',')))
        return std::nullopt;
    TVelkStringList fields;
    fields.SetDelimitedText(first);
    if (fields.size() < 2)
        return std::nullopt;
    return fields[1];
}

} // namespace

bool IsRefusal(const HttpResult& result) {
    // Only a gateway's code counts: a line of a page that happens to hold a
    // comma, or a "0" with blanks around it, says nothing of what was taken.
    static const QRegularExpression code(QStringLiteral("\\A-?[0-9]+\\z"));
    const std::optional<QString> status = statusField(result);
    if (!status || !code.match(*status).hasMatch())
        return false;
    for (const QChar c : *status)
        if (c != u'0' && c != u'-')
            return true;
    return false;
}

bool OutcomeUnknown(const HttpResult& result) {
    return result.BodySent && statusField(result) != QStringLiteral("0") && !IsRefusal(result);
}

QString HttpPost(const QString& url, const QString& data) {
    const HttpResult r = Request(url, data.toUtf8(), true);
    return r.Failure == 0 ? r.Body : QString();
}

QString HttpGet(const QString& url, const QString& data) {
    const HttpResult r = Request(url, data.toUtf8(), false);
    return r.Failure == 0 ? r.Body : QString();
}

QString GetErrMsg(const QString& section, const QString& code) {
    const QString unknown = QStringLiteral("未知错误");
    if (code.isEmpty())
        return unknown;
    // Beside the executable, where it is shipped; the application folder may
    // hold one when the executable's folder is not writable.
    const QString name = QStringLiteral("errmsgs.ini");
    QString file = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    if (!QFileInfo::exists(file))
        file = appenv::AppDir() + name;
    const auto value = ini::ReadValue(file, section, code);
    return !value || value->Text.isEmpty() ? unknown : value->Text;
}

QString GetRequestErrMsg(int code) {
    if (code == -1)
        return QStringLiteral("未知错误(errno: -1)");
    if (code == kFailTooLarge)
        return QStringLiteral("请求服务器失败：服务器的应答过大，已停止接收(errno: %1)").arg(code);
    return QStringLiteral("请求服务器失败(errno: %1)").arg(code);
}

QStringList ReplyLines(const QString& body) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return body.split(breaks);
}

QString CheckReply(const HttpResult& reply, const QString& section) {
    if (reply.Failure != 0)
        return GetRequestErrMsg(reply.Failure);
    const QString first = ReplyLines(reply.Body).value(0);
    if (!first.contains(QLatin1Char(',')))
        return GetRequestErrMsg(-1);
    TVelkStringList fields;
    fields.SetDelimitedText(first);
    if (fields.size() < 2)
        return GetRequestErrMsg(-2);
    if (fields[1] == QLatin1String("0"))
        return QString();
    return GetErrMsg(section, fields[1]) + QStringLiteral("(errno: ") + fields[1] +
           QLatin1Char(')');
}

} // namespace gateway
