#pragma once
// Mobile numbers gathered into a list from pasted text, a text file or
// chosen columns of a worksheet. Every number is added trimmed and once: the
// caller's dictionary holds those already in the list.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TEventPump;
class TMobileNoDict;
class TWorkbookReader;

// Fills line with the next line; false when there is none.
using TLineSource = std::function<bool(QString& line)>;

// Each line, trimmed: eleven characters are taken when they are a valid
// number; a longer line gives every number found in it; a shorter one
// nothing. New numbers are appended in the order found. pump, when given,
// keeps the window painted.
void CollectNumbers(const TLineSource& next, QStringList& list, TMobileNoDict& dict,
                    TEventPump* pump = nullptr);

enum class TNumberFileRead { Read, CannotOpen, ReadFailed };
// The numbers of the text file at path (UTF-16, UTF-8 or the ANSI code page),
// as CollectNumbers takes them; error receives the reader's reason.
TNumberFileRead CollectNumbersFromTextFile(const QString& path, QStringList& list,
                                           TMobileNoDict& dict, QString* error,
                                           TEventPump* pump = nullptr);
// What the operator is told when a number file could not be read (empty for
// Read); CannotOpen is a warning, ReadFailed an error.
QString NumberFileReadText(TNumberFileRead result, const QString& error);

// The caption of a column in the lists to pick from: its letter (character
// 65 + column) and, when there is one, the header in parentheses.
QString NumberColumnCaption(int column, const QString& header);

// The first of columns whose cell in row 1 (under the header) holds a
// number; -1 when none does or the sheet cannot be read.
int FirstColumnWithNumber(TWorkbookReader& reader, int sheet, const QList<int>& columns);

// The valid numbers of rows 1 on (row 0 is the header) of columns, column by
// column in the order given. False with error when the sheet cannot be read
// to its end; list and dict then hold only part of it.
bool CollectNumbersFromSheet(TWorkbookReader& reader, int sheet, const QList<int>& columns,
                             QStringList& list, TMobileNoDict& dict, QString* error);
