/*
 * Turns workbook cell values into display text and back. Numbers print as integers or with 15
 * significant digits, and number format ids or codes are sorted into date, time or both. Date
 * serials in the 1900 system become "yyyy-MM-dd", "HH:mm:ss" or both. SerialFromDateText reverses
 * FormatSerialDate, so a date stored as that text turns back into the same serial.
 */
#include "files/uCellText.h"

#include <QDate>

#include <charconv>
#include <cmath>

QString FormatNumberText(double value) {
    // The 1e15 bound keeps the qint64 cast exact and in range; -0.0 also takes this path and
    // prints "0".
    if (std::fabs(value) < 1e15 && value == std::trunc(value))
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

std::optional<double> ParseNumberText(QByteArrayView text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars accepts no leading plus, so it is skipped here; a lone "+" then leaves an
    // empty range, which is rejected below.
    if (begin < end && *begin == '+')
        ++begin;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // Rejects trailing characters ("1.5x"), an empty text, values out of double range, and the
    // "inf" or "nan" that from_chars would accept.
    if (ec != std::errc() || ptr != end || begin == end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

TDateKind BuiltinFormatDateKind(int id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) ||
        (id >= 57 && id <= 58))
        return TDateKind::Date;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) ||
        (id >= 55 && id <= 56))
        return TDateKind::Time;
    if (id == 22)
        return TDateKind::DateTime;
    return TDateKind::None;
}

TDateKind FormatCodeDateKind(QStringView code) {
    bool date = false, month = false, time = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code[i].unicode();
        if (c == u';')
            break; // the first section decides, as for positive numbers
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            if (close < 0)
                break;
            i = close;
            continue;
        }
        // An escaped character, or the one after a padding or repeat mark, is literal and must not
        // count as a date letter.
        if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
            continue;
        }
        if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            if (close < 0)
                break;
            // Elapsed time ([h], [mm], [ss]) is the only bracket that shows a value.
            const QStringView inner = code.mid(i + 1, close - i - 1);
            if (!inner.isEmpty() && QStringLiteral("hHmMsS").contains(inner[0]))
                time = true;
            i = close;
            continue;
        }
        // Skipped whole so that its M is not taken for a month.
        if (code.mid(i, 5).compare(u"AM/PM", Qt::CaseInsensitive) == 0) {
            i += 4;
            continue;
        }
        if (code.mid(i, 3).compare(u"A/P", Qt::CaseInsensitive) == 0) {
            i += 2;
            continue;
        }
        switch (c) {
        case u'y':
        case u'Y':
        case u'd':
        case u'D':
            date = true;
            break;
        case u'm':
        case u'M':
            month = true;
            break;
        case u'h':
        case u'H':
        case u's':
        case u'S':
            time = true;
            break;
        default:
            break;
        }
    }
    // Beside hours or seconds, m means minutes.
    date = date || (month && !time);
    if (date && time)
        return TDateKind::DateTime;
    if (date)
        return TDateKind::Date;
    return time ? TDateKind::Time : TDateKind::None;
}

namespace {

constexpr double kLastSerial = 2958466; // 10000-01-01

// Digits written by hand: this runs once per date cell of a sheet.
void putDigits(char16_t*& out, int value, int width) {
    // Fills from the right, so 7 with width 2 gives "07".
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out += width;
}

} // namespace

std::optional<QString> FormatSerialDate(double serial, TDateKind kind) {
    // The upper bound keeps the year at four digits.
    if (kind == TDateKind::None || !std::isfinite(serial) || serial < 0 || serial >= kLastSerial)
        return std::nullopt;
    double whole = std::floor(serial);
    // Rounding may reach a full day: 1.9999999 gives 86400 seconds, which is carried below into
    // day 2 at 00:00:00.
    qint64 seconds = std::llround((serial - whole) * 86400.0);
    if (seconds >= 86400) {
        whole += 1;
        seconds -= 86400;
    }
    const qint64 days = static_cast<qint64>(whole);
    // QDate has no 29 February 1900, so day 60 is set by hand. From day 61, counting from
    // 1899-12-30 is right: 61 gives 1900-03-01, while 59 gives 1900-02-28 through the first
    // branch.
    int y = 1900, m = 2, d = 29; // day 60
    if (days != 60) {
        // Below 61 the 1900 system counts from 1900-01-01 as day 1; day 0 is
        // shown as that first day, as the .xls reader does.
        const QDate date = days < 61 ? QDate(1900, 1, 1).addDays(std::max<qint64>(days, 1) - 1)
                                     : QDate(1899, 12, 30).addDays(days);
        date.getDate(&y, &m, &d);
    }
    // 19 units hold the longest text, "yyyy-MM-dd HH:mm:ss".
    char16_t buf[19];
    char16_t* out = buf;
    if (kind != TDateKind::Time) {
        putDigits(out, y, 4);
        *out++ = u'-';
        putDigits(out, m, 2);
        *out++ = u'-';
        putDigits(out, d, 2);
        if (kind == TDateKind::DateTime)
            *out++ = u' ';
    }
    if (kind != TDateKind::Date) {
        // For Time only the fraction of the day is shown, and the whole days are dropped.
        putDigits(out, int(seconds / 3600), 2);
        *out++ = u':';
        putDigits(out, int(seconds / 60 % 60), 2);
        *out++ = u':';
        putDigits(out, int(seconds % 60), 2);
    }
    return QString(reinterpret_cast<const QChar*>(buf), out - buf);
}

std::optional<double> SerialFromDateText(QStringView text) {
    double serial = 0;
    QStringView rest = text;
    if (text.size() >= 10 && text[4] == u'-') {
        const QStringView d = text.left(10);
        // Handled apart because QDate rejects it; it gives back the day 60 that FormatSerialDate
        // prints this way.
        if (d == u"1900-02-29") {
            serial = 60;
        } else {
            const QDate date = QDate::fromString(d.toString(), QStringLiteral("yyyy-MM-dd"));
            if (!date.isValid())
                return std::nullopt;
            const qint64 n = QDate(1899, 12, 30).daysTo(date);
            // The inverse of the split in FormatSerialDate: 1900-01-01 is 2 days after 1899-12-30
            // and becomes serial 1, while 1900-03-01 is 61 and stays 61.
            serial = static_cast<double>(n < 61 ? n - 1 : n);
        }
        rest = text.mid(10);
        if (rest.isEmpty())
            return serial;
        if (rest[0] != u' ')
            return std::nullopt;
        rest = rest.mid(1);
    }
    if (rest.size() != 8 || rest[2] != u':' || rest[5] != u':')
        return std::nullopt;
    bool okH = false, okM = false, okS = false;
    const int h = rest.left(2).toInt(&okH);
    const int m = rest.mid(3, 2).toInt(&okM);
    const int s = rest.mid(6, 2).toInt(&okS);
    // Hour 24 is let through, so "24:00:00" reads as one whole day.
    if (!okH || !okM || !okS || h > 24 || m > 59 || s > 59)
        return std::nullopt;
    return serial + (h * 3600 + m * 60 + s) / 86400.0;
}
