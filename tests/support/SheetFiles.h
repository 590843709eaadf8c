#pragma once
// Workbooks and text files as other programs write them, made in the test.

#include <QFile>
#include <QList>
#include <QString>
#include <QStringEncoder>

#include <xlsxwriter.h>

#include <variant>

// A cell written by libxlsxwriter: text, a number, or a date with a date format.
struct XDate {
    int Y, M, D;
};
using XCell = std::variant<QString, double, XDate>;

// The rows on one sheet, followed by emptySheets empty ones.
inline bool WriteSheetCells(const QString& path, const QList<QList<XCell>>& rows,
                      const char* sheetName = "客户", int emptySheets = 0) {
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    if (!book)
        return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            const XCell& v = rows[r][c];
            if (const QString* s = std::get_if<QString>(&v)) {
                if (!s->isEmpty())
                    worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), s->toUtf8().constData(), nullptr);
            } else if (const double* n = std::get_if<double>(&v)) {
                worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), *n, nullptr);
            } else {
                const XDate& d = std::get<XDate>(v);
                lxw_datetime dt{d.Y, d.M, d.D, 0, 0, 0};
                worksheet_write_datetime(sheet, lxw_row_t(r), lxw_col_t(c), &dt, date);
            }
        }
    for (int i = 0; i < emptySheets; ++i)
        workbook_add_worksheet(book, nullptr);
    return workbook_close(book) == LXW_NO_ERROR;
}

inline QByteArray Encode(const QString& text, const char* encoding) {
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

