/*
 * Implements the shared helpers declared in Common.h: a reversible scrambling of remembered
 * passwords into a self-checking hex string, lenient reading of several date and time text forms,
 * blank trimming and key filtering, the next free numeric id of a table column, and switching an
 * XDG autostart entry on and off. The functions keep nothing between calls. The autostart
 * functions build the entry's path from appenv::ConfigHome(). They take the database key and
 * folder overrides from appenv, and write an owner-only key file only when the key came from the
 * environment.
 */
#include "Common.h"

#include "uAppEnv.h"
#include "uClock.h"
#include "uDatabase.h"
#include "uSafeFile.h"
#include "uSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// A fixed pairing of the sixteen hex digits; applying it twice gives the
// digit back. Stored passwords depend on it: never change it.
QChar substitute(QChar c) {
    // The two tables are read in step: the digit at position i of from becomes the digit at
    // position i of to. Anything outside the sixteen upper-case digits, lower case included, comes
    // back unchanged.
    static const char from[] = "0123456789ABCDEF";
    static const char to[] = "9C5EA2FBD0471836";
    for (int i = 0; i < 16; ++i)
        if (c == QLatin1Char(from[i]))
            return QLatin1Char(to[i]);
    return c;
}

// Value 0 to 15 of one hex digit in either case, or -1 for any other character.
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// Whole hex number of text, or -1.
int hexNumber(QStringView text) {
    // Empty text gives 0. Callers pass only two or four characters, so the value stays small; for
    // example "1F" gives 1*16+15 = 31.
    int value = 0;
    for (QChar c : text) {
        const int d = hexValue(c);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

} // namespace

// Result layout: two hex digits of check, then four of the original length, then two per character
// of the text padded with random capitals to at least 32 characters, and every digit after the
// check is put through substitute. For "ab" that is 2 + 4 + 64 = 70 characters. The padding makes
// equal passwords encode differently each time, while DecodePassword still stops after the stated
// length.
QString EncodePassword(const QString& s) {
    if (s.isEmpty())
        return QString();
    QString t = s;
    QRandomGenerator* rng = QRandomGenerator::system();
    while (t.size() < 32)
        t += QChar(u'A' + rng->bounded(26));

    QString h = QStringLiteral("%1").arg(s.size() & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
    h.reserve(4 + 2 * t.size());
    for (QChar c : t)
        h += QStringLiteral("%1").arg(c.unicode() & 0xFF, 2, 16, QLatin1Char('0')).toUpper();

    // check is the XOR of the substituted digits, each below 0x80, so it fits in one byte. XORing
    // it with the same characters during decoding gives zero.
    int check = 0;
    for (QChar& c : h) {
        c = substitute(c);
        check ^= c.unicode();
    }
    return QStringLiteral("%1").arg(check & 0xFF, 2, 16, QLatin1Char('0')).toUpper() + h;
}

QString DecodePassword(const QString& s) {
    // Six characters or fewer cannot hold the check, the length and even one character pair.
    if (s.size() <= 6)
        return QString();
    int check = hexNumber(QStringView(s).left(2));
    if (check < 0)
        return QString();
    // The stored check XORed with every following character is zero when the text is as encoded;
    // one altered digit leaves a nonzero value.
    for (qsizetype i = 2; i < s.size(); ++i)
        check ^= s[i].unicode();
    if (check != 0)
        return QString();

    QString h = s.mid(2);
    // substitute undoes itself, so applying it again restores the plain hex digits.
    for (QChar& c : h)
        c = substitute(c.toUpper());
    const int n = hexNumber(QStringView(h).left(4));
    if (n < 0)
        return QString();
    QString result;
    // Pairs are read only up to the stated length, so the random padding after it is never
    // decoded; a text that ends early yields just the characters present.
    for (qsizetype i = 4; result.size() < n && i + 1 < h.size(); i += 2) {
        const int code = hexNumber(QStringView(h).mid(i, 2));
        if (code < 0)
            return QString();
        result += QChar(code);
    }
    return result;
}

QDateTime ZeroDateTime() {
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

namespace {

enum class DateOrder { YMD, MDY };

// Reads one date form; yearDigits is 4 or 2.
bool readDate(const QString& text, QChar sep, DateOrder order, int yearDigits, QDate* out) {
    // The year comes first for YMD and last for MDY. The year needs exactly yearDigits digits,
    // month and day one or two, so "2024/1/5" fits YMD with four digits but not MDY.
    const QStringList parts = text.split(sep);
    if (parts.size() != 3)
        return false;
    const QString& ys = order == DateOrder::YMD ? parts[0] : parts[2];
    const QString& ms = order == DateOrder::YMD ? parts[1] : parts[0];
    const QString& ds = order == DateOrder::YMD ? parts[2] : parts[1];
    auto digits = [](const QString& v, int minLen, int maxLen) {
        if (v.size() < minLen || v.size() > maxLen)
            return false;
        for (QChar c : v)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        return true;
    };
    if (!digits(ys, yearDigits, yearDigits) || !digits(ms, 1, 2) || !digits(ds, 1, 2))
        return false;
    int year = ys.toInt();
    if (yearDigits == 2) {
        // Two-digit years fall within fifty years of the current one.
        const int now = Clock::Today().year();
        // If the current year were 2040, "75" becomes 2075 and stays, while "95" becomes 2095,
        // which is beyond 2089, and so drops to 1995. Results span forty-nine years either side of
        // the current one.
        year += (now / 100) * 100;
        if (year <= now - 50)
            year += 100;
        else if (year > now + 49)
            year -= 100;
    }
    // QDate rejects impossible days, so "2/30/2024" fails here instead of rolling over.
    const QDate d(year, ms.toInt(), ds.toInt());
    if (!d.isValid())
        return false;
    *out = d;
    return true;
}

bool readTime(const QString& text, QTime* out) {
    // Two or three colon-separated fields of one or two characters each, with missing seconds left
    // at 0. QTime then rejects out-of-range values such as "24:00" or "12:60".
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    int v[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        if (parts[i].isEmpty() || parts[i].size() > 2)
            return false;
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        // toInt accepts a leading sign, as in "+5", so a first character of either sign is refused
        // here.
        if (!ok || parts[i][0] == QLatin1Char('+') || parts[i][0] == QLatin1Char('-'))
            return false;
    }
    const QTime t(v[0], v[1], v[2]);
    if (!t.isValid())
        return false;
    *out = t;
    return true;
}

} // namespace

bool ReadDateTimeText(QStringView text, QDate* date, QTime* time) {
    // The form every export writes, read without splitting.
    const auto digit = [&](int i) { return text[i].unicode() - u'0'; };
    // Exactly ten characters with hyphens at positions 4 and 7 are read by position. An all-digit
    // text naming an impossible day returns false at once, while a text of this shape with a
    // non-digit falls through to the general reading.
    if (text.size() == 10 && text[4] == u'-' && text[7] == u'-') {
        bool digits = true;
        for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
            digits = digits && digit(i) >= 0 && digit(i) <= 9;
        const QDate d(digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3),
                      digit(5) * 10 + digit(6), digit(8) * 10 + digit(9));
        if (digits) {
            if (!d.isValid())
                return false;
            *date = d;
            if (time)
                *time = QTime(0, 0);
            return true;
        }
    }
    // Anything after the first blank must be a valid time, or the whole text fails; text with no
    // blank is read as a date at midnight.
    const QString trimmed = text.trimmed().toString();
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    const QString datePart = blank < 0 ? trimmed : trimmed.left(blank);
    QTime t(0, 0);
    if (blank >= 0 && !readTime(trimmed.mid(blank + 1).trimmed(), &t))
        return false;

    QDate d;
    // A hyphen anywhere tries the hyphenated year-first form first; otherwise the slash
    // month-first form with a four-digit year comes first. Both then try slash month-first with a
    // two-digit year, then slash year-first. So "3/4/25 10:05" fails the four-digit form and is
    // read by the two-digit one as 4 March.
    const bool hyphen = trimmed.contains(QLatin1Char('-'));
    const bool read = (hyphen ? readDate(datePart, QLatin1Char('-'), DateOrder::YMD, 4, &d)
                              : readDate(datePart, QLatin1Char('/'), DateOrder::MDY, 4, &d)) ||
                      readDate(datePart, QLatin1Char('/'), DateOrder::MDY, 2, &d) ||
                      readDate(datePart, QLatin1Char('/'), DateOrder::YMD, 4, &d);
    if (!read)
        return false;
    *date = d;
    if (time)
        *time = t;
    return true;
}

QDateTime TextToDateTime(const QString& text) {
    QDate date;
    QTime time;
    // An unreadable text gives ZeroDateTime(), a valid QDateTime, not an invalid one.
    return ReadDateTimeText(text, &date, &time) ? QDateTime(date, time) : ZeroDateTime();
}

QStringView TrimBlanks(QStringView text) {
    auto blank = [](QChar c) {
        // Code points up to 32 cover space and the ASCII controls. isSpace adds the other Unicode
        // spaces, and Other_Control catches the remaining controls such as 0x7F to 0x9F.
        return c.unicode() <= 32 || c.isSpace() || c.category() == QChar::Other_Control;
    };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

void FilterDigitKey(QChar& key) {
    const bool digit = key >= QLatin1Char('0') && key <= QLatin1Char('9');
    if (!digit && key != QChar(8))
        key = QChar(0);
}

int GetMaxId(db::Database& database, const QString& table, const QString& column,
             const QString& condition, const QVariantList& params) {
    // An unknown table or column returns 1 before any SQL is built, so only names the schema knows
    // reach the query text. Values must come through params, bound from position 1 in list order
    // to match the "?" marks of condition.
    const schema::TableDef* def = schema::FindTable(table);
    const QString col = schema::KnownColumn(table, column);
    if (!def || col.isEmpty())
        return 1;
    // The values are compared as numbers in C++: a cast in SQL that the file
    // takes for any text ends a server transaction on the first word.
    QString sql = QStringLiteral("select %1 from %2").arg(col, def->name);
    if (!condition.isEmpty())
        sql += QStringLiteral(" where ") + condition;
    db::Statement q(database, sql);
    for (int i = 0; i < params.size(); ++i)
        q.bind(i + 1, params[i]);
    std::optional<double> max;
    // The largest value over all non-null rows is kept as a double. For "3", "7.0" and "abc" the
    // maximum is 7, giving 8. No rows, or only nulls, leave max empty and give 1.
    while (q.step()) {
        if (q.isNull(0))
            continue;
        bool ok = false;
        double value = q.text(0).trimmed().toDouble(&ok);
        if (!ok)
            value = 0; // a word counts as 0, as a numeric cast takes it
        if (!max || value > *max)
            max = value;
    }
    if (!q.ok() || !max)
        return 1;
    // A maximum such as 2.5, or one at or beyond the int range, gives 0, so the cast below only
    // sees whole numbers that fit.
    if (*max != std::floor(*max) || std::abs(*max) >= std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(*max) + 1;
}

QString RunOnWindowStartEntryPath() {
    // Without a QCoreApplication the entry is named smsclient.desktop.
    const QString exe = QCoreApplication::instance()
                            ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                            : QStringLiteral("smsclient");
    return appenv::ConfigHome() + QStringLiteral("/autostart/") + exe + QStringLiteral(".desktop");
}

bool IsRunOnWindowStart() {
    return QFileInfo::exists(RunOnWindowStartEntryPath());
}

namespace {

// One argument of a desktop entry's Exec line: quoted, with the characters
// the entry format reserves escaped.
QString execArgument(const QString& arg) {
    QString quoted = arg;
    // Backslash is escaped first, so the backslashes added for ", ` and $ are not escaped again.
    // Because the Exec value is itself an escaped string, every backslash is then doubled and %
    // becomes %%, so no field code is seen. For example a$b becomes "a\$b" and then "a\\$b".
    for (const char* special : {"\\", "\"", "`", "$"})
        quoted.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return quoted;
}

} // namespace

bool SetRunOnWindowStart(bool on, QString* error) {
    const QString path = RunOnWindowStartEntryPath();
    // The key file exists only for the entry; without it, no copy of the key.
    const QString keyFile = appenv::AutostartKeyFilePath();
    auto removeKeyFile = [&] {
        if (!QFileInfo::exists(keyFile) || QFile::remove(keyFile))
            return true;
        if (error)
            *error = QStringLiteral("无法删除数据库密钥文件：") + keyFile;
        return false;
    };
    if (!on) {
        // The entry is removed before the key file, and a missing entry counts as removed, so
        // switching off twice succeeds.
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            if (error)
                *error = QStringLiteral("无法删除开机运行项：") + path;
            return false;
        }
        return removeKeyFile();
    }

    // The autostarted copy must open the same database with the same key as
    // this one: the folder overrides go into the entry, and a key given in the
    // environment goes into an owner-only file the entry names, never into
    // the entry itself.
    const appenv::TDatabaseKey key = appenv::CurrentDatabaseKey();
    // A key that could not be read stops the change before anything on disk is touched.
    if (!key.Error.isEmpty()) {
        if (error)
            *error = key.Error;
        return false;
    }
    QList<QPair<QString, QString>> variables = appenv::FolderOverrides();
    // A key from the settings file or the built-in default needs nothing in the entry, and a key
    // file left by an earlier switch-on is removed.
    if (appenv::KeyCameFromEnvironment(key)) {
        if (!appenv::WriteKeyFile(keyFile, key.Key, error))
            return false;
        variables.append({QString::fromLatin1(appenv::kKeyFileVariable), keyFile});
    } else if (!removeKeyFile()) {
        return false;
    }

    const QString exe =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    QStringList command;
    // With overrides the command runs through env, for example env "SMSCLIENT_HOME=/data"
    // "/usr/bin/app"; without them it is just the quoted executable.
    if (!variables.isEmpty()) {
        command << QStringLiteral("env");
        for (const auto& [name, value] : variables)
            command << execArgument(name + QLatin1Char('=') + value);
    }
    command << execArgument(exe);

    // The autostart folder may not exist yet, so it is created first. The entry's Name is the
    // executable's file name.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(QFileInfo(exe).fileName(), command.join(QLatin1Char(' ')));
    if (safefile::WriteFile(path, entry.toUtf8(), nullptr))
        return true;
    if (error)
        *error = QStringLiteral("无法写入开机运行项：") + path;
    return false;
}
