/*
 * Gathers mobile numbers into the caller's list, with the dictionary keeping each number once
 * across calls. CollectNumbers is the line-by-line core, and CollectNumbersFromTextFile feeds it
 * the lines of a file. For worksheets, NumberColumnCaption labels the columns,
 * FirstColumnWithNumber suggests one, and CollectNumbersFromSheet adds the chosen columns.
 */
#include "uNumberImport.h"

#include "core/Common.h"
#include "core/uDataModule.h"
#include "core/uInputBlocker.h"
#include "files/uVelkTextReader.h"
#include "files/uWorkbookReader.h"
#include "sending/uMobileNoFilter.h"

#include <map>

void CollectNumbers(const TLineSource& next, QStringList& list, TMobileNoDict& dict,
                    TEventPump* pump) {
    QString raw;
    while (next(raw)) {
        if (pump)
            pump->Tick(list.size());
        const QStringView line = TrimBlanks(raw);
        if (line.size() == 11) {
            // The number is appended only when dict.insert accepts it, which keeps out a repeat of
            // an earlier line or an earlier file.
            if (TDataModule1::IsMobileNo(raw) && dict.insert(line))
                list << line.toString();
        } else if (line.size() > 11) {
            // Filter appends to list and dict itself.
            TMobileNoFilter::Filter(line.toString(), list, dict);
        }
    }
}

TNumberFileRead CollectNumbersFromTextFile(const QString& path, QStringList& list,
                                           TMobileNoDict& dict, QString* error, TEventPump* pump) {
    TVelkTextReader reader(path);
    if (!reader.Open()) {
        if (error)
            *error = reader.Error();
        return TNumberFileRead::CannotOpen;
    }
    CollectNumbers([&](QString& line) { return reader.ReadLine(line); }, list, dict, pump);
    // ReadLine returns false both at the end of the file and on failure, so the reader's error is
    // what tells the two apart.
    if (reader.Error().isEmpty())
        return TNumberFileRead::Read;
    if (error)
        *error = reader.Error();
    return TNumberFileRead::ReadFailed;
}

QString NumberFileReadText(TNumberFileRead result, const QString& error) {
    switch (result) {
    case TNumberFileRead::Read:
        return QString();
    case TNumberFileRead::CannotOpen:
        return QStringLiteral("无法打开文件！");
    case TNumberFileRead::ReadFailed:
        break;
    }
    // ReadFailed falls through to here and appends the reader's reason after the marker.
    return QStringLiteral("读取文件失败>>") + error;
}

QString NumberColumnCaption(int column, const QString& header) {
    // Column 0 gives "A"; column 2 with header "手机" gives "C(手机)".
    const QString key(QChar(char16_t(65 + column)));
    return header.isEmpty() ? key : key + QLatin1Char('(') + header + QLatin1Char(')');
}

int FirstColumnWithNumber(TWorkbookReader& reader, int sheet, const QList<int>& columns) {
    TWorkbookRow first;
    // The callback returns false once row 1 has come, which ends the read there, so only the
    // header and the first data row are scanned.
    reader.ReadRows(sheet, [&](const TWorkbookRow& row) {
        if (row.Index == 1)
            first = row;
        return row.Index < 1;
    });
    for (int c : columns) {
        QStringList found;
        TMobileNoDict seen;
        // A fresh dictionary is used for each column, so numbers already in the caller's dict
        // still mark the column as holding a number.
        TMobileNoFilter::Filter(first.Text(c), found, seen);
        if (!found.isEmpty())
            return c;
    }
    return -1;
}

bool CollectNumbersFromSheet(TWorkbookReader& reader, int sheet, const QList<int>& columns,
                             QStringList& list, TMobileNoDict& dict, QString* error) {
    // One pass over the sheet; the numbers are then added column by column.
    std::map<int, QStringList> byColumn;
    for (int c : columns)
        byColumn[c];
    TEventPump pump;
    qint64 rows = 0;
    const bool ok = reader.ReadRows(sheet, [&](const TWorkbookRow& row) {
        pump.Tick(++rows);
        if (row.Index < 1)
            return true;
        for (auto& [c, numbers] : byColumn) {
            const QString& text = row.Text(c);
            if (TDataModule1::IsMobileNo(text))
                numbers << TrimBlanks(text).toString();
        }
        return true;
    });
    // A failed read returns before the merge below, so this call then adds nothing to list or
    // dict.
    if (!ok) {
        if (error)
            *error = reader.Error();
        return false;
    }
    // Columns {2, 0} add all of column C's numbers before column A's; dict drops any number
    // already taken from an earlier column.
    for (int c : columns) {
        for (const QString& n : byColumn[c])
            if (dict.insert(n))
                list << n;
        byColumn[c].clear(); // a column ticked twice adds nothing more
    }
    return true;
}
