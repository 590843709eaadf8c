#pragma once
// The gateway's transport: form encoding, one HTTP request per call, the reply
// check and the operator messages for status codes. Never logs a URL or a
// body: both carry the account's password.

#include <QString>

namespace gateway {

// Codes shown after "errno: " when no usable reply arrived. A reply with an
// HTTP status other than 200 shows that status instead (e.g. 500).
enum TransportFailure : int {
    kFailConnect = -3,    // no connection: refused, unreachable, name not found
    kFailTimeout = -4,    // connect time-out, the reply stalled, or its deadline passed
    kFailTransfer = -5,   // the connection broke during the exchange
    kFailEmptyReply = -6, // status 200 with an empty body
    kFailTooLarge = -7    // the reply grew past its cap; the rest was not read
};

// The cap on a gateway reply. The largest replies are the reply list and the
// report. A reply line is the access number (up to 20 digits), the mobile (11),
// the time (14), three commas, the text and CR LF: with a one-part reply of 70
// Chinese characters (210 bytes of UTF-8) about 260 bytes. 32 MiB holds some
// 129,000 such replies, an answer from every number of two full batches of
// 50,000 on one day; a report line (one per day, about 60 bytes) fills it only
// after a thousand years. A balance, send or password reply is a few lines.
constexpr qint64 kMaxGatewayReply = qint64(32) << 20;

struct HttpResult {
    QString Body;    // the reply text when Status is 200
    int Status = 0;  // HTTP status, 0 when none arrived
    int Failure = 0; // 0, an HTTP status other than 200, or a TransportFailure
    // A POST whose body went out whole. Without an answer, the gateway may
    // still have taken (and billed) it.
    bool BodySent = false;
};

// A request whose whole body went out and that got back no gateway status
// line: a time-out, a broken or cut-off connection, an HTTP error from a proxy,
// an empty or foreign page, a reply past its cap. The gateway may have taken
// (and billed) it; neither accepted nor refused.
bool OutcomeUnknown(const HttpResult& result);

// The reply's status line names a refusal: a code of digits other than 0.
bool IsRefusal(const HttpResult& result);

// Every reply is bounded in time and size, so that a service that drips or
// streams without end cannot hold the window or grow the program.
struct TransportTimeouts {
    int ConnectMs = 15000;
    // A reply that sends nothing for this long is given up. Generous: a batch of
    // 50,000 numbers over a slow link must still get through.
    int StallSeconds = 120;
    // The whole exchange, connection included, ends by then however slowly
    // bytes keep coming: a full batch up and a full reply list down at 1 Mbit/s
    // take some five minutes.
    int TotalSeconds = 600;
    // Bytes of reply body read at most; past it the request fails (kFailTooLarge).
    qint64 MaxReplyBytes = kMaxGatewayReply;
};

// A reply as it arrived, before its body is decoded.
struct WireReply {
    int Status = 200;
    QByteArray ContentType; // the value of the Content-Type header
    QByteArray Body;
    // The body arrives this many times over, as from a service that streams
    // without end; it is read piece by piece against the reply cap.
    qint64 Repeat = 1;
};

// The fuzz targets answer requests without a network through this; the
// program never sets it. While set, Request hands each request (url with its
// query, form data, POST or GET) here instead of sending it, and reads the
// answer as it reads a reply off the wire.
using WireExchange = WireReply (*)(const QByteArray& url, const QByteArray& data, bool post);
void SetWireExchange(WireExchange exchange);

// A reply body as text: in the charset that contentType declares, else UTF-8
// when the bytes are valid UTF-8, else GB18030.
QString DecodeBody(const QByteArray& body, const QByteArray& contentType);

// Tests shorten the time-outs; the program keeps the defaults.
void SetTimeouts(const TransportTimeouts& timeouts);
TransportTimeouts Timeouts();

// Percent-encodes text as UTF-8: letters, digits and ! $ ' ( ) * - . @ _ stay,
// a space becomes "+", every other byte becomes %XX (upper case).
QString FormEncode(const QString& text);

// The full request; while it runs, the window keeps painting but takes no input.
// data is the form text as UTF-8 bytes.
HttpResult Request(const QString& url, const QByteArray& data, bool post);
// The same with time-outs of its own (a service other than the gateway).
HttpResult Request(const QString& url, const QByteArray& data, bool post,
                   const TransportTimeouts& timeouts);

// Appends FormEncode(text) to out without intermediate copies.
void AppendFormEncoded(QByteArray& out, const QString& text);

// Reply text of a POST/GET, or the empty text on any failure.
QString HttpPost(const QString& url, const QString& data);
QString HttpGet(const QString& url, const QString& data);

// Text of key code in section of errmsgs.ini in the application folder,
// read anew on every call; "未知错误" when missing or empty.
QString GetErrMsg(const QString& section, const QString& code);
// "未知错误(errno: -1)" for -1, a reply past its cap says so, else
// "请求服务器失败(errno: <code>)".
QString GetRequestErrMsg(int code);

// The reply check: the empty text when the status line's second field is
// exactly "0", else the message for the operator.
QString CheckReply(const HttpResult& reply, const QString& section);

// Reply lines, split at CR, LF or CR LF.
QStringList ReplyLines(const QString& body);

} // namespace gateway
