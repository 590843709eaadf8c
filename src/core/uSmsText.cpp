#include "uSmsText.h"

QString ToSendText(const QString& text) {
    QString out;
    out.reserve(SendTextLength(text));
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    for (; p != end; ++p) {
        if (*p == QLatin1Char('\r')) {
            out += QLatin1String("\r\n");
            if (p + 1 != end && p[1] == QLatin1Char('\n'))
                ++p;
        } else if (*p == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
        } else {
            out += *p;
        }
    }
    return out;
}

qsizetype SendTextLength(const QString& text) {
    // Most messages have no line break: two vectorised searches settle them.
    const qsizetype lf = text.indexOf(QLatin1Char('\n'));
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    if (lf < 0 && cr < 0)
        return text.size();
    qsizetype len = text.size();
    const char16_t* begin = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* end = begin + text.size();
    const qsizetype first = lf < 0 ? cr : (cr < 0 ? lf : qMin(lf, cr));
    // Lone LF and lone CR each gain one unit; a CR LF pair is already two.
    // Three independent counts keep the loop free of carried state.
    const qsizetype n = end - (begin + first);
    const char16_t* p = begin + first;
    qsizetype breaks = 0;
    qsizetype pairs = 0;
    for (qsizetype i = 0; i < n; ++i)
        breaks += (p[i] == u'\n') + (p[i] == u'\r');
    for (qsizetype i = 0; i + 1 < n; ++i)
        pairs += (p[i] == u'\r') & (p[i + 1] == u'\n');
    const qsizetype extra = breaks - 2 * pairs;
    len += extra;
    return len;
}

int SmsPartsForLength(qsizetype len, int oneWordCount, int multiWordCount) {
    if (len <= 0)
        return 0;
    if (len <= oneWordCount)
        return 1;
    if (multiWordCount < 1)
        multiWordCount = 1;
    return static_cast<int>((len + multiWordCount - 1) / multiWordCount);
}
