#pragma once
// Reads .xls and .xlsx workbooks through one interface: the sheet names in
// workbook order, and per sheet its used range and a walk over its rows that
// hands each row to the caller without holding the sheet in memory. The format
// is chosen by the file's first bytes, never by its name.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

enum class TCellKind { Empty, Text, Number, Date, Boolean, Error };

struct TWorkbookCell {
    TCellKind Kind = TCellKind::Empty;
    QString Text;     // as the workbook shows it
    double Value = 0; // Number; Date as days of the 1900 date system; Boolean 0 or 1
};

struct TWorkbookRow {
    int Index = 0;              // 0-based
    QList<TWorkbookCell> Cells; // column 0 to the row's last non-empty cell
    const TWorkbookCell& Cell(int column) const;
    const QString& Text(int column) const { return Cell(column).Text; }
};

// 0-based and inclusive; a cell counts as used when its text is not empty.
struct TSheetRange {
    int FirstRow = 0;
    int LastRow = -1;
    int FirstColumn = 0;
    int LastColumn = -1;
    bool IsEmpty() const { return LastRow < FirstRow; }
};

enum class TWorkbookFormat { None, Xls, Xlsx };

// Bounds on what one file may cost. The defaults take any workbook a person
// makes; tests lower them.
struct TWorkbookLimits {
    qint64 SheetPartBytes = qint64(2) << 30;      // inflated size of one worksheet part
    qint64 StringPartBytes = qint64(256) << 20;   // of the shared strings
    qint64 OtherPartBytes = qint64(32) << 20;     // workbook, relationships, styles
    qint64 StringMemoryBytes = qint64(512) << 20; // shared strings held in memory
    qint64 XmlParserBytes = qint64(64) << 20;     // the XML parser's own memory per part
};

// Row visitor: return false to stop the walk early (not an error).
using TRowVisitor = std::function<bool(const TWorkbookRow& row)>;

class IWorkbookSource {
public:
    virtual ~IWorkbookSource() = default;
    virtual QStringList SheetNames() const = 0;
    // Visits the rows with at least one used cell, in ascending order.
    virtual bool ReadRows(int sheet, const TRowVisitor& visit, QString* error) = 0;
};

class TWorkbookReader {
public:
    TWorkbookReader();
    ~TWorkbookReader();
    TWorkbookReader(const TWorkbookReader&) = delete;
    TWorkbookReader& operator=(const TWorkbookReader&) = delete;

    void SetLimits(const TWorkbookLimits& limits) { m_limits = limits; }

    // False with Error() when the file is not a workbook we can read.
    bool Open(const QString& path);
    void Close();
    bool IsOpen() const { return m_source != nullptr; }
    TWorkbookFormat Format() const { return m_format; }
    QString Error() const { return m_error; }

    QStringList SheetNames() const;
    // Needs a walk over the sheet the first time; nullopt with Error() when
    // the sheet cannot be read.
    std::optional<TSheetRange> UsedRange(int sheet);
    // False with Error() when the sheet cannot be read to its end; the rows
    // visited before that have been handed out already.
    bool ReadRows(int sheet, const TRowVisitor& visit);

private:
    bool fail(const QString& error);

    TWorkbookLimits m_limits;
    std::unique_ptr<IWorkbookSource> m_source;
    TWorkbookFormat m_format = TWorkbookFormat::None;
    QList<std::optional<TSheetRange>> m_ranges;
    QString m_error;
};

// A used column of a sheet with the text of its cell in row 0, as the import
// dialogs offer columns to choose from.
struct TSheetColumn {
    int Column = 0;
    QString Header;
};
// From the sheet's first to its last used column; nullopt with reader.Error().
std::optional<QList<TSheetColumn>> SheetColumns(TWorkbookReader& reader, int sheet);

// Error texts, shown after the caller's own message.
namespace WorkbookErrors {
QString CannotOpen(const QString& reason);
QString NotWorkbook();
QString Damaged(const QString& detail = QString());
QString Encrypted();
QString TooLarge();
QString NoSuchSheet();
} // namespace WorkbookErrors

// Backends, chosen by TWorkbookReader::Open.
std::unique_ptr<IWorkbookSource> OpenXlsxSource(const QString& path, const TWorkbookLimits& limits,
                                                QString* error);
std::unique_ptr<IWorkbookSource> OpenXlsSource(const QString& path, const TWorkbookLimits& limits,
                                               QString* error);
