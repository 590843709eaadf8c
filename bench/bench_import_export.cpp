// Customer import and export at 100,000 customers in the standard layout,
// each against a floor of bare library calls that leaves the same rows in the
// database or writes the same cells:
//  - .xlsx import: a bare libzip + expat pass over the sheet plus bare
//    prepared sqlite3 inserts of the same texts in one transaction;
//    python3-openpyxl only reading the file is the peer figure;
//  - GB18030 text import: bare iconv to UTF-8, line and tab split, the same
//    inserts; python3 only reading and splitting the file is printed as peer;
//  - .xlsx export of the group: a bare sqlite3 select plus bare
//    libxlsxwriter (constant memory) writing the same cells.
// MEMORY lines give the peak memory each adds, for 10,000 and for 100,000
// customers: flat when the two agree.

#include "BenchFiles.h"
#include "BenchSupport.h"
#include "core/uDataModule.h"
#include "customers/uCustomerImport.h"
#include "customers/uCustomerType.h"
#include "customers/uDataExport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <xlsxwriter.h>

// Defined before including sqlite3.h, which declares its keyed-database functions only when this
// macro is set.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <memory>

using namespace benchfiles;

namespace {

constexpr int kRows = 100000;
// The 10,000-row size is used only for the MEMORY lines, to compare peaks at a tenth of the load.
constexpr int kSmallRows = kRows / 10;

// Generated input files and export outputs share this folder, which lives until the program exits.
QTemporaryDir& dir() {
    static QTemporaryDir d;
    return d;
}
QString path(const QString& name) {
    return dir().filePath(name);
}

struct Files {
    QString xlsx, xlsxSmall, text, textSmall;
};

// Writes all four files on the first call only; each case calls it before its loop, so generating
// them is never timed.
const Files& files() {
    static const Files f = [] {
        Files x{path("c.xlsx"), path("c10.xlsx"), path("c.txt"), path("c10.txt")};
        MakeXlsx(x.xlsx, kRows);
        MakeXlsx(x.xlsxSmall, kSmallRows);
        MakeTextRows(x.text, kRows);
        MakeTextRows(x.textSmall, kSmallRows);
        return x;
    }();
    return f;
}

// Opens the keyed database in folder and stops the program if that fails; UserId 1 matches the
// UserId the bare insert and select bind.
std::unique_ptr<TDataModule1> openDatabase(const QString& folder) {
    auto dm = std::make_unique<TDataModule1>(
        TDataModuleOptions{folder + "/", QByteArrayLiteral("Kw7#pXe2"), nullptr});
    QString error;
    if (!dm->DataModuleCreate(&error))
        qFatal("cannot open the bench database");
    dm->UserId = 1;
    dm->CreateCustomFields();
    return dm;
}

TDataModule1& database() {
    // Declared before dm, so dm is destroyed first and the database closes before its folder is
    // removed.
    static QTemporaryDir folder;
    static std::unique_ptr<TDataModule1> dm = openDatabase(folder.path());
    return *dm;
}

// Nine text columns follow UserId and TypeId, in the order the bare readers hand over a row's nine
// fields.
const char* kInsert = "insert into CustomerInfo (UserId,TypeId,MobileNumber,Name,Appellation,Company,"
                      "Telephone,QQ,Birthday,Address,Memo) values(?,?,?,?,?,?,?,?,?,?,?)";

// Bare inserts of rows of nine UTF-8 texts, in one transaction.
class BareInserter {
public:
    // Opens the transaction that Finish commits and binds UserId and TypeId once; sqlite3_reset
    // keeps bindings, so Row only binds parameters 3 to 11.
    BareInserter(sqlite3* db, int typeId) : m_db(db), m_typeId(typeId) {
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, kInsert, -1, &m_stmt, nullptr);
        sqlite3_bind_int(m_stmt, 1, 1);
        sqlite3_bind_int(m_stmt, 2, typeId);
    }
    // SQLITE_STATIC lets sqlite3 use the caller's bytes without copying, so they must stay
    // unchanged until the step; a row whose step fails is not counted.
    bool Row(const char* const* texts, const int* sizes) {
        for (int c = 0; c < 9; ++c)
            sqlite3_bind_text(m_stmt, c + 3, texts[c], sizes[c], SQLITE_STATIC);
        const bool ok = sqlite3_step(m_stmt) == SQLITE_DONE;
        sqlite3_reset(m_stmt);
        m_rows += ok;
        return ok;
    }
    // Returns the number of rows stepped to completion, or -1 if the commit fails.
    int Finish() {
        sqlite3_finalize(m_stmt);
        return sqlite3_exec(m_db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK ? m_rows : -1;
    }

private:
    sqlite3* m_db;
    int m_typeId;
    sqlite3_stmt* m_stmt = nullptr;
    int m_rows = 0;
};

// A row is inserted once a cell of a different row, or the end of the scan, flushes it; rows
// arrive one after another, each row's cells together.
int bareImportXlsx(TDataModule1& dm, const QString& file, int typeId) {
    BareInserter insert(dm.UniConnection1.handle(), typeId);
    std::array<std::string, 9> row;
    int current = -1;
    const auto flush = [&] {
        // Only rows numbered 1 and up are inserted: row 0 is flushed and dropped when row 1
        // starts, row 1 is inserted when row 2 starts, and the starting value -1 inserts nothing.
        if (current >= 1) {
            const char* texts[9];
            int sizes[9];
            for (int c = 0; c < 9; ++c) {
                texts[c] = row[size_t(c)].c_str();
                sizes[c] = int(row[size_t(c)].size());
            }
            insert.Row(texts, sizes);
        }
        // Cleared after each flush, so columns a row lacks go in as empty texts rather than the
        // previous row's.
        for (std::string& t : row)
            t.clear();
    };
    const bool ok = BareXlsxCells(file, [&](int r, int c, const std::string& text) {
        if (r != current) {
            flush();
            current = r;
        }
        // Cells outside the nine columns are ignored.
        if (c >= 0 && c < 9)
            row[size_t(c)] = text;
    });
    // Flushes the last row, which no following row triggered.
    flush();
    const int rows = insert.Finish();
    // A failed scan returns -1 even though its rows are already committed.
    return ok ? rows : -1;
}

int bareImportText(TDataModule1& dm, const QString& file, int typeId) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QByteArray raw = f.readAll();
    // Twice the input plus slack fits the UTF-8: ASCII stays one byte, a two-byte GB18030
    // character becomes at most three, a four-byte one at most four.
    QByteArray utf8(raw.size() * 2 + 16, Qt::Uninitialized);
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    char* in = raw.data();
    size_t inLeft = size_t(raw.size());
    char* out = utf8.data();
    size_t outLeft = size_t(utf8.size());
    iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    const char* p = utf8.constData();
    // iconv has advanced out past the last converted byte, so the scan covers only converted text.
    const char* end = out;
    BareInserter insert(dm.UniConnection1.handle(), typeId);
    // The first line is the header and is never inserted.
    bool header = true;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = eol ? eol : end;
        const char* next = eol ? eol + 1 : end;
        // A CR before the LF is dropped, so lines ending in CRLF give the same fields as LF-only
        // lines.
        if (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        if (header) {
            header = false;
        } else if (lineEnd > p) {
            const char* texts[9];
            int sizes[9];
            const char* field = p;
            // Always nine fields: for the line a<TAB>b, fields 0 and 1 are a and b and the other
            // seven are empty with size 0; on a line with more tabs, the ninth field stops at the
            // next tab and the rest is dropped.
            for (int c = 0; c < 9; ++c) {
                const char* tab = field < lineEnd ? static_cast<const char*>(
                                                        std::memchr(field, '\t', size_t(lineEnd - field)))
                                                  : nullptr;
                const char* fieldEnd = tab ? tab : lineEnd;
                texts[c] = field < lineEnd ? field : "";
                sizes[c] = field < lineEnd ? int(fieldEnd - field) : 0;
                field = tab ? tab + 1 : lineEnd;
            }
            // The texts point into utf8, which outlives the step, as SQLITE_STATIC needs.
            insert.Row(texts, sizes);
        }
        p = next;
    }
    // Returns the count Finish reports, so kRows is reached only if every data line was inserted.
    return insert.Finish();
}

// Reads the group's rows in ID order and writes them under a title row; true only when the
// workbook closes without error and at least one data row was written.
bool bareExport(TDataModule1& dm, int typeId, const QString& file) {
    sqlite3* db = dm.UniConnection1.handle();
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db,
                       "select MobileNumber,Name,Appellation,Company,Telephone,QQ,Birthday,Address,"
                       "Memo from CustomerInfo where UserId=? and TypeId=? order by ID",
                       -1, &q, nullptr);
    sqlite3_bind_int(q, 1, 1);
    sqlite3_bind_int(q, 2, typeId);
    lxw_workbook_options options{};
    // In constant-memory mode libxlsxwriter writes out each row once a later row starts, so cells
    // must go in row order, which the ID-ordered loop keeps.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "客户");
    for (int c = 0; c < kTitles.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), kTitles[c].toUtf8().constData(), nullptr);
    lxw_row_t r = 1;
    while (sqlite3_step(q) == SQLITE_ROW) {
        for (int c = 0; c < 9; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q, c));
            // NULL and empty texts leave their cell unwritten rather than writing an empty string.
            if (text && *text)
                worksheet_write_string(sheet, r, lxw_col_t(c), text, nullptr);
        }
        ++r;
    }
    sqlite3_finalize(q);
    return workbook_close(book) == LXW_NO_ERROR && r > 1;
}

// Runs the product's import; the imported count is returned only on success, otherwise -1, so the
// caller's row check fails.
qint64 importFile(TDataModule1& dm, const QString& file, TImportForm form, int typeId) {
    TImportRequest request;
    request.FileName = file;
    request.Form = form;
    request.TypeId = typeId;
    const TImportResult r = ImportCustomers(dm, request);
    return r.Result == TImportResult::Succeeded ? r.Imported : -1;
}

bool exportGroup(TDataModule1& dm, int typeId, const QString& file) {
    // When no standard column set is returned, the export counts as failed.
    const auto columns = TDataExport::StandardColumns(dm, TTableFileKind::Workbook);
    QString error;
    return columns &&
           TDataExport::ExportToFile(dm, typeId, *columns, file, TTableFileKind::Workbook, &error);
}

void clearGroup(TDataModule1& dm, int typeId) {
    // Removes every row of this type, whatever its UserId.
    db::Statement q(dm.UniConnection1, "delete from CustomerInfo where TypeId=?");
    q.bind(1, typeId);
    q.exec();
}

// Every import, measured or floor, goes into this one group, emptied outside
// the timing: each finds the table in the same state.
int importGroup(TDataModule1& dm) {
    static const int group = TCustomerType::AddType(dm, 0, "导入");
    return group;
}

// The timed work is the call to fn alone; any count but kRows, including the -1 of a failure,
// marks the run as failed.
template <typename Fn> void importCase(benchmark::State& state, Fn fn) {
    files();
    TDataModule1& dm = database();
    const int group = importGroup(dm);
    for (auto _ : state) {
        state.PauseTiming();
        clearGroup(dm, group);
        state.ResumeTiming();
        if (fn(dm, group) != kRows)
            state.SkipWithError("wrong number of rows");
    }
}

int exportSource(TDataModule1& dm) {
    // Filled once, by the bare import, into its own group, so the clearing done by the import
    // cases never empties it; both export cases read the same 100,000 rows.
    static const int group = [&] {
        const int g = TCustomerType::AddType(dm, 0, "客户资料");
        if (bareImportXlsx(dm, files().xlsx, g) != kRows)
            qFatal("cannot fill the export group");
        return g;
    }();
    return group;
}

void BM_ImportXlsx(benchmark::State& s) {
    importCase(s, [](TDataModule1& dm, int g) { return importFile(dm, files().xlsx, TImportForm::StdExcel, g); });
}
void BM_BareImportXlsx(benchmark::State& s) {
    importCase(s, [](TDataModule1& dm, int g) { return qint64(bareImportXlsx(dm, files().xlsx, g)); });
}
void BM_ImportText(benchmark::State& s) {
    importCase(s, [](TDataModule1& dm, int g) { return importFile(dm, files().text, TImportForm::StdText, g); });
}
void BM_BareImportText(benchmark::State& s) {
    importCase(s, [](TDataModule1& dm, int g) { return qint64(bareImportText(dm, files().text, g)); });
}
void BM_OpenpyxlXlsx(benchmark::State& s) {
    files();
    RunOpenpyxlCase(s, files().xlsx);
}
void BM_ExportXlsx(benchmark::State& s) {
    TDataModule1& dm = database();
    const int g = exportSource(dm);
    // Every iteration overwrites the same output file.
    for (auto _ : s)
        if (!exportGroup(dm, g, path("export.xlsx")))
            s.SkipWithError("export failed");
}
void BM_BareExportXlsx(benchmark::State& s) {
    TDataModule1& dm = database();
    const int g = exportSource(dm);
    for (auto _ : s)
        if (!bareExport(dm, g, path("bare.xlsx")))
            s.SkipWithError("bare export failed");
}

// python3 only reading the text file and splitting its lines and fields.
double pythonTextSeconds(const QString& file) {
    // The script measures only its read-and-split loop with perf_counter and prints the seconds,
    // so interpreter start-up stays outside the figure.
    return PythonSeconds("import sys, time\n"
                         "t = time.perf_counter()\n"
                         "n = 0\n"
                         "with open(sys.argv[1], encoding='gb18030', newline='') as f:\n"
                         "    for line in f:\n"
                         "        n += len(line.rstrip('\\r\\n').split('\\t'))\n"
                         "print(time.perf_counter() - t)\n",
                         file);
}

// Peak memory one operation adds, in MiB, in a fresh process of this
// benchmark (argv: --peak <case> <file> <rows>) with its own database.
int peakChild(const char* kind, const QString& file, int rows) {
    QTemporaryDir folder;
    // The child's own database, empty apart from the group made next.
    auto dm = openDatabase(folder.path());
    const int group = TCustomerType::AddType(*dm, 0, "客户");
    bool ok = true;
    // The export case first fills its group with the bare import, before the peak reset, so only
    // the export itself is counted.
    if (std::strcmp(kind, "export") == 0)
        ok = bareImportXlsx(*dm, file, group) == rows;
    ResetPeak();
    const long before = StatusKib("VmRSS:");
    if (std::strcmp(kind, "xlsx") == 0)
        ok = importFile(*dm, file, TImportForm::StdExcel, group) == rows;
    else if (std::strcmp(kind, "text") == 0)
        ok = importFile(*dm, file, TImportForm::StdText, group) == rows;
    else if (std::strcmp(kind, "bare-xlsx") == 0)
        ok = bareImportXlsx(*dm, file, group) == rows;
    else if (std::strcmp(kind, "bare-text") == 0)
        ok = bareImportText(*dm, file, group) == rows;
    else if (std::strcmp(kind, "export") == 0)
        ok = ok && exportGroup(*dm, group, folder.filePath("out.xlsx"));
    // Prints the high-water mark minus the resident size before the operation, turned from KiB
    // into MiB: 250000 and 150000 KiB give 97.7.
    std::printf("%.1f\n", double(StatusKib("VmHWM:") - before) / 1024.0);
    // Exit status 1 when the operation failed or handled a different row count.
    return ok ? 0 : 1;
}

double addedPeakMib(const char* kind, const QString& file, int rows) {
    // The child's first figure, or -1 when it gives none.
    return PeakChildFigures({kind, file, QString::number(rows)}).value(0, -1);
}

} // namespace

BENCHMARK(BM_BareImportXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenpyxlXlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BareImportText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Child mode for peak measurement returns before any benchmark runs.
    if (argc == 5 && std::strcmp(argv[1], "--peak") == 0)
        return peakChild(argv[2], QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    const int rc = RunBenchPairs(
        argc, argv,
        {{"customer_import_xlsx_100k", "BM_ImportXlsx", "BM_BareImportXlsx", 1.5},
         {"customer_import_xlsx_100k_vs_openpyxl_read", "BM_ImportXlsx", "BM_OpenpyxlXlsx", 1.0},
         {"customer_import_text_gb18030_100k", "BM_ImportText", "BM_BareImportText", 1.5},
         {"customer_export_xlsx_100k", "BM_ExportXlsx", "BM_BareExportXlsx", 1.5}});
    // Builds the files here if no benchmark run above did.
    const Files& f = files();
    std::printf("PEER customer_text_100k python3_read_split_seconds=%.6f\n", pythonTextSeconds(f.text));
    const auto memory = [](const char* name, double small, double large) {
        std::printf("MEMORY %s added_peak_mib rows_10k=%.1f rows_100k=%.1f\n", name, small, large);
    };
    memory("customer_import_xlsx", addedPeakMib("xlsx", f.xlsxSmall, kSmallRows),
           addedPeakMib("xlsx", f.xlsx, kRows));
    memory("customer_import_text", addedPeakMib("text", f.textSmall, kSmallRows),
           addedPeakMib("text", f.text, kRows));
    memory("customer_export_xlsx", addedPeakMib("export", f.xlsxSmall, kSmallRows),
           addedPeakMib("export", f.xlsx, kRows));
    memory("bare_import_xlsx", addedPeakMib("bare-xlsx", f.xlsxSmall, kSmallRows),
           addedPeakMib("bare-xlsx", f.xlsx, kRows));
    memory("bare_import_text", addedPeakMib("bare-text", f.textSmall, kSmallRows),
           addedPeakMib("bare-text", f.text, kRows));
    // Flushes the printed lines before main returns the benchmark status.
    std::fflush(stdout);
    return rc;
}
