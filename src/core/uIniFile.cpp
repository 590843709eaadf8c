/*
 * Reads one value from an INI file: the bytes are decoded as UTF-8, falling back to GB18030 and
 * flagging loss, then scanned line by line, tracking whether the current section header matches,
 * until the first matching key line.
 */
#include "uIniFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace ini {

std::optional<TIniValue> ReadValue(const QString& path, const QString& section,
                                   const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    bool lossy = false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder gb("GB18030");
        if (gb.isValid()) {
            text = gb.decode(bytes);
            lossy = gb.hasError();
        } else {
            // Without a GB18030 codec the UTF-8 text with its replacement characters is kept.
            lossy = true;
        }
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    bool inSection = false;
    for (const QStringView raw : QStringView(text).split(breaks)) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // close is at least 1 when found, since index 0 is '['; a header without ']' matches
            // no section.
            inSection = close > 0 &&
                        line.mid(1, close - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines before any header never match, as inSection starts false.
        if (!inSection || eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QStringView value = line.mid(eq + 1).trimmed();
        // A value of two quotes alone becomes empty; a lone quote character is kept as is.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
            value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return TIniValue{value.toString(), lossy};
    }
    return std::nullopt;
}

} // namespace ini
