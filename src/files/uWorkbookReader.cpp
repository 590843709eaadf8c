/*
 * Puts a common front on the workbook backends. Open reads the first bytes to pick the .xlsx or
 * .xls source, and every later call goes through that source. UsedRange walks a sheet once and
 * caches the result in m_ranges, which Open sizes to the number of sheets. SheetColumns builds on
 * UsedRange and reads row 0 for the header texts. Failures leave their text in m_error through
 * fail, with the wording supplied by WorkbookErrors.
 */
#include "files/uWorkbookReader.h"

#include "core/uSystemError.h"

#include <QFile>

#include <cerrno>

const TWorkbookCell& TWorkbookRow::Cell(int column) const {
    // A column outside the row yields a shared empty cell, so callers can ask for any column; a
    // row's cells end at its last non-empty one.
    static const TWorkbookCell empty;
    return column >= 0 && column < Cells.size() ? Cells[column] : empty;
}

namespace WorkbookErrors {
QString CannotOpen(const QString& reason) {
    return syserr::CannotOpenText(reason);
}
QString NotWorkbook() {
    return QStringLiteral("文件不是Excel工作簿");
}
QString Damaged(const QString& detail) {
    const QString text = QStringLiteral("文件已损坏或不完整");
    return detail.isEmpty() ? text : text + QStringLiteral("（") + detail + QStringLiteral("）");
}
QString Encrypted() {
    return QStringLiteral("文件设有密码，无法读取");
}
QString TooLarge() {
    return QStringLiteral("文件内容超出可读取的大小");
}
QString NoSuchSheet() {
    return QStringLiteral("工作表不存在");
}
} // namespace WorkbookErrors

TWorkbookReader::TWorkbookReader() = default;
TWorkbookReader::~TWorkbookReader() = default;

bool TWorkbookReader::fail(const QString& error) {
    m_error = error;
    return false;
}

bool TWorkbookReader::Open(const QString& path) {
    // Closed first, so a failed Open leaves no earlier workbook open.
    Close();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        syserr::Log(path + QStringLiteral(": ") + file.errorString());
        return fail(WorkbookErrors::CannotOpen(syserr::ReadReason(path)));
    }
    const QByteArray head = file.read(8);
    if (head.size() < 0 || (head.isEmpty() && file.error() != QFile::NoError)) {
        syserr::Log(path + QStringLiteral(": ") + file.errorString());
        return fail(syserr::CannotReadText(syserr::Reason(EIO)));
    }
    file.close();
    TWorkbookFormat format = TWorkbookFormat::None;
    // An .xlsx is a ZIP package and an .xls a compound file; each is recognized by the signature
    // at its start, whatever the file name.
    if (head.startsWith(QByteArrayLiteral("PK\x03\x04")))
        format = TWorkbookFormat::Xlsx;
    else if (head.startsWith(QByteArrayLiteral("\xD0\xCF\x11\xE0")))
        format = TWorkbookFormat::Xls;
    // An empty file is reported as damaged rather than as not a workbook.
    if (format == TWorkbookFormat::None)
        return fail(head.isEmpty() ? WorkbookErrors::Damaged(QStringLiteral("空文件"))
                                   : WorkbookErrors::NotWorkbook());
    QString error;
    auto source = format == TWorkbookFormat::Xlsx ? OpenXlsxSource(path, m_limits, &error)
                                                  : OpenXlsSource(path, m_limits, &error);
    if (!source)
        return fail(error);
    m_source = std::move(source);
    m_format = format;
    // One empty cache slot per sheet; its size also bounds the sheet index in ReadRows and
    // UsedRange.
    m_ranges.fill(std::nullopt, m_source->SheetNames().size());
    m_error.clear();
    return true;
}

void TWorkbookReader::Close() {
    m_source.reset();
    m_format = TWorkbookFormat::None;
    m_ranges.clear();
}

QStringList TWorkbookReader::SheetNames() const {
    return m_source ? m_source->SheetNames() : QStringList();
}

bool TWorkbookReader::ReadRows(int sheet, const TRowVisitor& visit) {
    if (!m_source || sheet < 0 || sheet >= m_ranges.size())
        return fail(WorkbookErrors::NoSuchSheet());
    QString error;
    if (!m_source->ReadRows(sheet, visit, &error))
        return fail(error);
    return true;
}

std::optional<TSheetRange> TWorkbookReader::UsedRange(int sheet) {
    if (!m_source || sheet < 0 || sheet >= m_ranges.size()) {
        fail(WorkbookErrors::NoSuchSheet());
        return std::nullopt;
    }
    if (m_ranges[sheet])
        return m_ranges[sheet];
    TSheetRange range;
    bool any = false;
    // The range starts at the first used cell. Rows come in ascending order, so LastRow is always
    // the latest row with text, while the columns widen by min and max. Example: text at row 2
    // column 3 and at row 5 column 1 gives rows 2..5 and columns 1..3.
    const bool ok = ReadRows(sheet, [&](const TWorkbookRow& row) {
        for (int c = 0; c < row.Cells.size(); ++c) {
            if (row.Cells[c].Text.isEmpty())
                continue;
            if (!any) {
                range = {row.Index, row.Index, c, c};
                any = true;
            }
            range.LastRow = row.Index;
            range.FirstColumn = std::min(range.FirstColumn, c);
            range.LastColumn = std::max(range.LastColumn, c);
        }
        return true;
    });
    if (!ok)
        return std::nullopt;
    // Only a walk that reached the end is cached; after a failure the slot stays empty and a later
    // call walks again.
    m_ranges[sheet] = range;
    return range;
}

std::optional<QList<TSheetColumn>> SheetColumns(TWorkbookReader& reader, int sheet) {
    const std::optional<TSheetRange> range = reader.UsedRange(sheet);
    if (!range)
        return std::nullopt;
    QList<TSheetColumn> columns;
    if (range->IsEmpty())
        return columns;
    TWorkbookRow header;
    // The visitor stops after the first visited row. Rows come in ascending order, so header
    // reading is attempted only when the range starts at row 0. Otherwise each header is an empty
    // text.
    if (range->FirstRow == 0 && !reader.ReadRows(sheet, [&](const TWorkbookRow& row) {
            if (row.Index == 0)
                header = row;
            return false;
        }))
        return std::nullopt;
    for (int c = range->FirstColumn; c <= range->LastColumn; ++c)
        columns.append({c, header.Text(c)});
    return columns;
}
