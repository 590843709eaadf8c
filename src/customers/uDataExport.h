#pragma once
// Customer export: one group, every group (a sheet each in a workbook, under
// one header line in a text file) or the rows of the grid, with the columns
// the grid shows or in the standard layout that the import reads back.
// Values are written as stored, except that a date field holding the zero
// date "1899-12-30" is written empty, as the grid shows it; the file is put
// in place only when all of it was written.

#include "customers/uCustomerBook.h"
#include "files/uTableWriter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TDataModule1;

// Two parallel lists: CustomerInfo columns and their header texts.
struct TExportColumns {
    QStringList Fields;
    QStringList Titles;
};

// What the operator is told after an export or another file was written.
QString ExportDoneText();
// "保存文件失败！" and, on its own line, the reason when there is one.
QString SaveFileFailedText(const QString& reason);
// Why no export or saved file may take the database file's place.
QString DatabaseFileRefusal();

class TDataExport {
public:
    using Progress = std::function<void(qint64 rows)>;

    // The user's fields with a key in StdTextColumn (text) or StdExcelColumn
    // (workbook), in key order; nullopt when the definitions cannot be read.
    static std::optional<TExportColumns> StandardColumns(TDataModule1& dm, TTableFileKind kind);

    // Exports the customers filed directly in group typeId or, when typeId
    // is 0, every group of the user, each parent before its subgroups. False
    // with the reason in error; the file is then left as it was.
    static bool ExportToFile(TDataModule1& dm, int typeId, const TExportColumns& columns,
                             const QString& filename, TTableFileKind kind, QString* error,
                             const Progress& progress = {});
    // Exports the rows of a grid statement, in the grid's order.
    static bool ExportGridToFile(TDataModule1& dm, const TCustomerQuery& query,
                                 const TExportColumns& columns, const QString& filename,
                                 TTableFileKind kind, QString* error,
                                 const Progress& progress = {});

    // True when path names the database file itself, which no export may
    // overwrite (through a link too). Lets a caller refuse before the work;
    // every file write refuses it again (safefile::TSafeFile).
    static bool IsDatabaseFile(TDataModule1& dm, const QString& path);

    // A name to propose in the save dialog: base with "/" and other
    // characters no file name may hold replaced, "客户资料" when nothing is
    // left, and the extension of the kind.
    static QString ProposedFileName(const QString& base, TTableFileKind kind);
};
