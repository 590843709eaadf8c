#pragma once
// Writers of exported tables: a .xlsx workbook (libxlsxwriter, constant
// memory) and a tab-separated text file (UTF-8 with byte-order mark, CR LF).
// Both take titles and a row source, so that every export runs the same code
// whatever the file. The file goes through safefile::TSafeFile: written
// beside the target under a temporary name and renamed over it only when
// everything succeeded (a failed export never destroys the file that was
// there), never over the database, with the mode a saved file gets.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Fills values with the next row (one text per column); false when there are
// no more rows.
using TRowSource = std::function<bool(QStringList& values)>;

// The same with the texts as UTF-8, valid until the next call: rows read from
// the database go to the file without a conversion per cell.
using TUtf8RowSource = std::function<bool(std::vector<QByteArrayView>& values)>;

// A source over rows held in memory.
TRowSource ListRowSource(const QList<QStringList>& rows);

class TTableWriter {
public:
    virtual ~TTableWriter();
    // One table: in a workbook its own sheet (named from name, with the titles
    // in row 1); in a text file the header line the first time, then the
    // rows, so that several tables share one header.
    bool AddTable(const QString& name, const QStringList& titles, const TRowSource& rows);
    virtual bool AddTableUtf8(const QString& name, const QStringList& titles,
                              const TUtf8RowSource& rows) = 0;
    // Writes the file out and puts it in place; false with Error() on failure.
    virtual bool Finish() = 0;
    QString Error() const { return m_error; }
    qint64 RowsWritten() const { return m_rows; }

protected:
    bool fail(const QString& error);
    QString m_error;
    qint64 m_rows = 0;
};

enum class TTableFileKind { Workbook, Text };

// What a workbook does with a table longer than a sheet: fail (a customer
// group is one sheet) or go on in further sheets "name (2)", "name (3)", ...
// (send records).
enum class TSheetOverflow { Fail, Continue };

std::unique_ptr<TTableWriter> CreateTableWriter(const QString& path, TTableFileKind kind,
                                                TSheetOverflow overflow = TSheetOverflow::Fail);

// A valid sheet name for wanted, unique (ignoring letter case) among taken:
// characters []:*?/\ become "_", outer apostrophes go, at most 31 characters
// without splitting one, never empty ("Sheet" + number), never "History".
QString MakeSheetName(const QString& wanted, const QStringList& taken);

constexpr int kSheetMaxRows = 1048576;
constexpr int kCellMaxChars = 32767;
