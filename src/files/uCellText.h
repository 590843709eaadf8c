#pragma once
// Cell values turned into the text a workbook shows, shared by the .xls and
// .xlsx readers so that both formats give the same text for the same cell.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

enum class TDateKind { None, Date, Time, DateTime };

// A whole number below 10^15 as an integer ("13800138000"), any other number
// with up to 15 significant digits ("0.3" for 0.1 + 0.2).
QString FormatNumberText(double value);

// A number written in a file ("1.5", "-2E3", no blanks), read without the locale.
std::optional<double> ParseNumberText(QByteArrayView text);

// Which date and time parts a number format shows: the built-in ids of the
// workbook format, and custom codes by their y/m/d/h/s outside quotes.
TDateKind BuiltinFormatDateKind(int numFmtId);
TDateKind FormatCodeDateKind(QStringView code);

// serial counts days as the 1900 date system does (1 = 1900-01-01, 60 is the
// 29 February 1900 that the system pretends existed). "yyyy-MM-dd",
// "yyyy-MM-dd HH:mm:ss" or "HH:mm:ss"; nullopt when serial is no date.
std::optional<QString> FormatSerialDate(double serial, TDateKind kind);

// Days between the 1904 and the 1900 date systems.
constexpr double kDate1904Offset = 1462;

// The serial of a text made by FormatSerialDate; nullopt for other texts.
std::optional<double> SerialFromDateText(QStringView text);
