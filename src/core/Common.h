#pragma once
// Small stateless helpers shared by many screens.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QVariantList>

namespace db {
class Database;
}

// Scrambled form of a remembered password (not encryption: it only keeps the
// text from being read at a glance). The empty text encodes to itself.
QString EncodePassword(const QString& s);
// The password, or the empty text when s is not a valid scrambled form.
QString DecodePassword(const QString& s);

// The zero date-time, 1899-12-30 00:00:00, meaning "no value".
QDateTime ZeroDateTime();
// Reads "yyyy-mm-dd", "mm/dd/yyyy", "mm/dd/yy" or "yyyy/mm/dd", each with an
// optional blank and "hh:mm[:ss]"; ZeroDateTime() when none fits.
QDateTime TextToDateTime(const QString& text);
// The same reading without making a local date-time, which costs a time-zone
// lookup: loops over many texts use this. False when no form fits.
bool ReadDateTimeText(QStringView text, QDate* date, QTime* time = nullptr);

// text without leading and trailing blanks and control characters.
QStringView TrimBlanks(QStringView text);

// Turns any key but a digit or backspace into the null character.
void FilterDigitKey(QChar& key);

template <typename T> T IIf(bool condition, const T& a, const T& b) {
    return condition ? a : b;
}
inline QString IIf(bool condition, const char* a, const char* b) {
    return QString::fromUtf8(condition ? a : b);
}

// One more than the largest value of column in table (optionally under
// condition, whose "?" marks take params); 1 for none or on failure, 0 when
// the largest value is not a whole number. table and column must be known.
int GetMaxId(db::Database& database, const QString& table, const QString& column,
             const QString& condition = QString(), const QVariantList& params = {});

// Starting with the desktop session: an XDG autostart entry named after the
// executable. It starts the program with the folder overrides and the key
// setting in effect; a key taken from the environment is written to
// appenv::AutostartKeyFilePath() (owner-only), which the entry names and
// switching off removes. False with a reason in error when the entry or the
// key file cannot be written or removed; removing an entry that is not there
// succeeds.
bool SetRunOnWindowStart(bool on, QString* error = nullptr);
bool IsRunOnWindowStart();
// The entry's path ($XDG_CONFIG_HOME/autostart/<executable>.desktop).
QString RunOnWindowStartEntryPath();
