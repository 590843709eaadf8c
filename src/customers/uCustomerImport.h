#pragma once
// Customer import: rows of a standard Excel or text file, or of any workbook
// whose columns the operator mapped to fields, inserted into one group in one
// transaction. Rows with an invalid number, or with a number the group holds
// already (or that an earlier row of the file brought), are left out and kept
// aside so that the operator can save, correct and import them again.

#include "files/uTableWriter.h"
#include "files/uWorkbookReader.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TDataModule1;

// The three forms, numbered as their radio buttons.
enum class TImportForm { StdExcel = 0, StdText = 1, Custom = 2 };

// The FieldDefines column that maps fields to file columns in a form.
QString ImportKeyColumn(TImportForm form);
// A key is one character, its code minus 65 being the 0-based column ("A" is
// the first); -1 for anything else.
int ImportColumnOfKey(QStringView key);
QString ImportKeyOfColumn(int column);

// A field that takes part in an import.
struct TImportField {
    QString FieldName; // a checked CustomerInfo column
    int Column = 0;
    bool IsDate = false;
};

// The user's fields with a key in the form's column, in ID order; nullopt
// when the definitions cannot be read.
std::optional<std::vector<TImportField>> ImportFields(TDataModule1& dm, TImportForm form);

// Stored values. Dates are "yyyy-MM-dd"; a text that no rule reads as a date
// gives the zero date "1899-12-30", which the grid shows as empty.
QString ImportDateFromText(QStringView text);
// A cell: empty when blank; a number or date cell as its serial (days since
// 1899-12-30, as the workbook counts them); a text through TextToDateTime,
// else as the number it spells; an error cell empty.
QString ImportDateFromCell(const TWorkbookCell& cell);
// "男" or "1" gives "1", "女" or "2" gives "2", anything else "".
QString ImportSexValue(QStringView text);

// The duration of an import as the operator reads it: "1小时2分3秒", "5秒",
// "350毫秒", or "" for nothing at all.
QString ImportDurationText(qint64 milliseconds);

// Why a row was left out; its text is the last column of the saved rows.
enum class TRefusal { InvalidNumber, Duplicate };
QString RefusalText(TRefusal reason);

// The rows an import left out, kept in a temporary file so that memory does
// not grow with them (only their used cells), and written out in the source
// file's layout with the reason in a column of its own.
class TRefusedRows {
public:
    // layoutColumns: one past the last column the import reads.
    TRefusedRows(TTableFileKind kind, int layoutColumns);
    ~TRefusedRows();
    TRefusedRows(const TRefusedRows&) = delete;
    TRefusedRows& operator=(const TRefusedRows&) = delete;

    // The rows above the data (column names), written first.
    void SetHeader(const QStringList& cells);
    // A workbook's sheet; the default name when empty.
    void SetSheetName(const QString& name) { m_sheet = name; }
    bool Add(const QStringList& cells, TRefusal reason);
    qint64 Count() const { return m_count; }
    TTableFileKind Kind() const { return m_kind; }
    // 0-based. The column after the last used or read one, so that corrected
    // rows import again with the same columns. A workbook ends at XFD: when
    // a stray cell sits there, the first column after the read ones that no
    // written row uses; when there is none, XFD itself.
    int ReasonColumn() const;
    // Writes the file (through a temporary file and a rename); false with error.
    bool Save(const QString& path, QString* error) const;

private:
    struct Spill;
    void noteUsed(int column);
    TTableFileKind m_kind;
    int m_layoutColumns;
    int m_widest = 0;         // one past the last used column written
    std::vector<bool> m_used; // workbooks: the columns some written row uses
    std::optional<QStringList> m_header;
    QString m_sheet;
    qint64 m_count = 0;
    std::unique_ptr<Spill> m_spill;
};

struct TImportRequest {
    QString FileName;
    TImportForm Form = TImportForm::StdExcel;
    int TypeId = 0;
    // Rows (Excel) or non-blank lines (text) above the data.
    int StartRow = 1;
    TWorkbookLimits Limits{};
};

struct TImportResult {
    enum Kind {
        Succeeded,
        CannotOpen,     // Error: the reader's reason
        NoFields,       // no field has a column
        NoMobileColumn, // custom form without the mobile number
        NoData,         // no sheet, or nothing past the header rows
        Failed,         // rolled back; Error: the reason
    };
    Kind Result = Failed;
    QString Error;
    qint64 Imported = 0;
    qint64 Total = 0;
    qint64 Invalid = 0;
    qint64 Duplicates = 0;
    std::shared_ptr<TRefusedRows> Refused; // null when no row was left out
};

// Runs the import with input blocked; progress, when given, is told the rows
// read so far about every 50 ms, each time before the window is repainted.
TImportResult ImportCustomers(TDataModule1& dm, const TImportRequest& request,
                              const std::function<void(qint64 rows)>& progress = {});

// "导入成功！..." with the counts and the duration.
QString ImportSuccessText(const TImportResult& result, const QString& duration);
// What the operator is told when an import did not succeed (empty when it
// did); NoFields and NoMobileColumn are warnings, NoData a notice, the
// others errors.
QString ImportFailureText(const TImportResult& result);
// The name, without folder or extension, proposed for the rows an import of
// sourceFile left out.
QString RefusedRowsBaseName(const QString& sourceFile);

// ---- the dialog's data -----------------------------------------------------

// A row of the mapping grid: a used and displayed field of the user.
struct TMappingRow {
    int ID = 0;
    QString FieldName;
    QString Title;
    QString ExcelColumn;
    bool IsDate = false;
};
// In ID order; nullopt when the definitions cannot be read.
std::optional<std::vector<TMappingRow>> LoadMappingRows(TDataModule1& dm);
// Clears every ExcelColumn of the user: mappings never carry over to the next file.
bool ResetExcelColumns(TDataModule1& dm);

enum class TMappingEdit { Stored, NotOffered, Duplicate, Failed };
// Stores key (empty: none) as the ExcelColumn of the user's definition id,
// unless key is not among offered or another definition has it.
TMappingEdit SetExcelColumn(TDataModule1& dm, int id, const QString& key,
                            const QStringList& offered, QString* error = nullptr);

// The preview's columns: the used and displayed fields, in ID order.
struct TPreviewHeader {
    QString FieldName;
    QString Title;
};
std::vector<TPreviewHeader> PreviewHeaders(TDataModule1& dm);

// Up to three data rows as the import reads them, for the fields with a key
// in the form: one list of three texts per title.
struct TPreviewColumn {
    QString Title;
    QStringList Values; // three, blank where there is no row
};
std::vector<TPreviewColumn> PreviewText(TDataModule1& dm, const QString& fileName, int startRow);
std::vector<TPreviewColumn> PreviewSheet(TDataModule1& dm, TWorkbookReader& reader,
                                         TImportForm form, int startRow);

// Whether a text file can be opened and has a data line after startRow
// non-blank lines; error receives the reader's reason for CannotOpen.
enum class TTextProbe { HasData, CannotOpen, NoData };
TTextProbe ProbeTextFile(const QString& fileName, int startRow, QString* error = nullptr);
