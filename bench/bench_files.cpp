// Spreadsheet and text files of 100,000 customers (9 columns), each against
// a floor of bare library calls that gives the same texts:
//  - reading .xlsx: bare libzip + expat pass (shared strings, date styles,
//    every cell's text); python3-openpyxl's read-only mode as the peer;
//  - reading .xls: python3-xlrd reading every cell as the peer (ours at most
//    a fifth of its time);
//  - reading a 100 MB GB18030 text file: bare iconv decode + line split;
//  - writing .xlsx: bare libxlsxwriter in constant-memory mode.
// MEMORY lines give the peak memory each reader or writer adds, for a tenth
// of the rows and for all of them: flat when the two agree.

#include "BenchFiles.h"
#include "BenchSupport.h"
#include "files/uTableWriter.h"
#include "files/uVelkTextReader.h"
#include "files/uWorkbookReader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <expat.h>
#include <iconv.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace benchfiles;

// kTextBytes is 100 << 20 = 104,857,600 bytes; each small set is a tenth of its large one.
constexpr int kRows = 100000;
constexpr int kSmallRows = kRows / 10;
constexpr qint64 kTextBytes = qint64(100) << 20;

// One temporary folder holds every generated file and is kept until the process exits.
QTemporaryDir& dir() {
    static QTemporaryDir d;
    return d;
}
QString path(const QString& name) {
    return dir().filePath(name);
}

// The same rows in BIFF8 through python3-xlwt; 65,536 rows a sheet, so the
// rest goes on a second sheet.
void makeXls(const QString& xlsx, const QString& xls) {
    // With 100,001 rows including the titles, rows 0 to 65535 go on sheet S0 and the remaining
    // 34,465 on S1. Values that have a year are dates and get a date format.
    const char* script = "import sys, openpyxl, xlwt\n"
                         "src = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]\n"
                         "book = xlwt.Workbook(encoding='utf-8')\n"
                         "date = xlwt.easyxf(num_format_str='yyyy-mm-dd')\n"
                         "sheet = None\n"
                         "for r, row in enumerate(src.iter_rows(values_only=True)):\n"
                         "    if r % 65536 == 0:\n"
                         "        sheet = book.add_sheet('S%d' % (r // 65536))\n"
                         "    for c, v in enumerate(row):\n"
                         "        if v is None: continue\n"
                         "        if hasattr(v, 'year'): sheet.write(r % 65536, c, v, date)\n"
                         "        else: sheet.write(r % 65536, c, v)\n"
                         "book.save(sys.argv[2])\n";
    if (QProcess::execute("/usr/bin/python3", {"-c", script, xlsx, xls}) != 0)
        qFatal("cannot write the bench .xls (python3-xlwt, python3-openpyxl)");
}

struct Files {
    QString xlsx, xlsxSmall, xls, xlsSmall, text, textSmall;
};

// Built on the first call, so whichever case runs first generates all six files before its timing
// loop starts. Later calls return the same paths.
const Files& files() {
    static const Files f = [] {
        Files x{path("c.xlsx"),  path("c10.xlsx"), path("c.xls"),
                path("c10.xls"), path("c.txt"),    path("c10.txt")};
        MakeXlsx(x.xlsx, kRows);
        MakeXlsx(x.xlsxSmall, kSmallRows);
        makeXls(x.xlsx, x.xls);
        makeXls(x.xlsxSmall, x.xlsSmall);
        MakeText(x.text, kTextBytes);
        MakeText(x.textSmall, kTextBytes / 10);
        return x;
    }();
    return f;
}

// ---- measured: the program's readers and writer ---------------------------

qint64 readWorkbook(const QString& file) {
    TWorkbookReader reader;
    if (!reader.Open(file))
        return -1;
    qint64 chars = 0;
    // Reads every sheet, so the two-sheet .xls is read in full. The callback returns true to keep
    // going, and any failure gives -1.
    for (int s = 0; s < reader.SheetNames().size(); ++s)
        if (!reader.ReadRows(s, [&](const TWorkbookRow& row) {
                for (const TWorkbookCell& cell : row.Cells)
                    chars += cell.Text.size();
                return true;
            }))
            return -1;
    return chars;
}

qint64 readText(const QString& file) {
    TVelkTextReader reader(file);
    if (!reader.Open())
        return -1;
    QString line;
    qint64 chars = 0;
    while (reader.ReadLine(line))
        chars += line.size();
    // An empty Error() is taken as success; anything else gives -1.
    return reader.Error().isEmpty() ? chars : -1;
}

bool writeWorkbook(const QString& file, int rows) {
    // All kRows rows are built even when rows is smaller. The callback returns false after rows
    // values to end the table, and Finish runs only if AddTable succeeded.
    const QList<QStringList>& data = Customers(kRows);
    auto writer = CreateTableWriter(file, TTableFileKind::Workbook);
    int i = 0;
    return writer->AddTable("客户", kTitles, [&](QStringList& values) {
        if (i >= rows)
            return false;
        values = data[i++];
        return true;
    }) && writer->Finish();
}

// ---- floors -----------------------------------------------------------------

qint64 bareXlsx(const QString& file) {
    qint64 chars = 0;
    // Counts UTF-8 bytes where readWorkbook counts UTF-16 units, so the two totals differ; only a
    // positive count is checked.
    const bool ok = BareXlsxCells(
        file, [&](int, int, const std::string& text) { chars += qint64(text.size()); });
    return ok ? chars : -1;
}

qint64 bareText(const QString& file) {
    std::ifstream in(QFile::encodeName(file).constData(), std::ios::binary);
    iconv_t cd = iconv_open("UTF-16LE", "GB18030");
    // A 256 KiB input buffer whose first keep bytes are left over from the previous pass.
    std::vector<char> raw(1 << 18);
    std::vector<char16_t> out;
    QString carry;
    qint64 chars = 0;
    size_t keep = 0;
    while (in) {
        in.read(raw.data() + keep, std::streamsize(raw.size() - keep));
        size_t inLeft = keep + size_t(in.gcount());
        if (inLeft == 0)
            break;
        // Each GB18030 byte yields at most one UTF-16 unit (a 4-byte sequence gives at most a
        // surrogate pair), so inLeft + 2 units is enough; outLeft is counted in bytes.
        out.resize(inLeft + 2);
        char* ip = raw.data();
        char* op = reinterpret_cast<char*>(out.data());
        size_t outLeft = out.size() * 2;
        // A multibyte sequence cut by the end of the chunk stays unconverted in inLeft. Those
        // bytes move to the front of the buffer and prefix the next read.
        iconv(cd, &ip, &inLeft, &op, &outLeft);
        keep = inLeft;
        std::memmove(raw.data(), ip, keep);
        const char16_t* text = out.data();
        const size_t n = size_t(reinterpret_cast<char16_t*>(op) - out.data());
        size_t start = 0;
        for (size_t i = 0; i < n; ++i) {
            if (text[i] != u'\n')
                continue;
            const QStringView piece(text + start, qsizetype(i - start));
            // A line that began in an earlier chunk is completed from carry. For example, a chunk
            // ending in "abc" carries it into the first line of the next chunk.
            QString line = carry.isEmpty() ? piece.toString() : carry + piece.toString();
            carry.clear();
            // CR LF line ends are counted without the CR.
            if (line.endsWith(u'\r'))
                line.chop(1);
            chars += line.size();
            start = i + 1;
        }
        carry += QStringView(text + start, qsizetype(n - start));
    }
    iconv_close(cd);
    // A last line without a newline is still counted.
    return chars + carry.size();
}

bool bareWrite(const QString& file, int rows) {
    const QList<QStringList>& data = Customers(kRows);
    lxw_workbook_options options{};
    // Constant-memory mode flushes each row as it goes, which requires rows in ascending order, as
    // these loops give them. Every value is written as a string.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "客户");
    for (int c = 0; c < kTitles.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), kTitles[c].toUtf8().constData(), nullptr);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < data[r].size(); ++c)
            if (!data[r][c].isEmpty())
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c),
                                       data[r][c].toUtf8().constData(), nullptr);
    return workbook_close(book) == LXW_NO_ERROR;
}

// ---- peer ---------------------------------------------------------------------

// python3-xlrd's seconds to open the workbook and read every cell.
void BM_XlrdXls(benchmark::State& state) {
    // Generates the files before timing. on_demand together with unload_sheet keeps only one sheet
    // loaded at a time.
    files();
    for (auto _ : state) {
        const double t = PythonSeconds("import sys, time, xlrd\n"
                                       "t = time.perf_counter()\n"
                                       "book = xlrd.open_workbook(sys.argv[1], on_demand=True)\n"
                                       "n = 0\n"
                                       "for i in range(book.nsheets):\n"
                                       "    sheet = book.sheet_by_index(i)\n"
                                       "    for r in range(sheet.nrows):\n"
                                       "        for v in sheet.row_values(r):\n"
                                       "            if v != '': n += len(str(v))\n"
                                       "    book.unload_sheet(i)\n"
                                       "print(time.perf_counter() - t)\n",
                                       files().xls);
        if (t <= 0)
            state.SkipWithError("python3-xlrd failed");
        state.SetIterationTime(t);
    }
}

// ---- memory -------------------------------------------------------------------

// Peak memory one operation adds, in MiB, each run in a fresh process of this
// benchmark so that no earlier case's freed memory hides it. In that process
// (argv: --peak <case> <file> <rows>) the input rows of the writer are built
// before the baseline is taken.
int peakChild(const char* kind, const QString& file, int rows) {
    // The writer's input rows are built before the baseline so they don't count as added memory.
    if (std::strcmp(kind, "write") == 0)
        Customers(kRows);
    const long before = StatusKib("VmRSS:");
    bool ok = false;
    if (std::strcmp(kind, "workbook") == 0)
        ok = readWorkbook(file) > 0;
    else if (std::strcmp(kind, "text") == 0)
        ok = readText(file) > 0;
    else if (std::strcmp(kind, "write") == 0)
        ok = writeWorkbook(file, rows);
    // The process's peak since start minus its resident size before the operation. For example,
    // 150,000 kB before and a peak of 250,000 kB print 97.7. Exactly one number is printed, which
    // PeakChildFigures reads back.
    std::printf("%.1f\n", double(StatusKib("VmHWM:") - before) / 1024.0);
    return ok ? 0 : 1;
}

double addedPeakMib(const char* kind, const QString& file, int rows = 0) {
    // A child that fails exits with 1, PeakChildFigures then gives an empty list, and the figure
    // becomes -1.
    return PeakChildFigures({kind, file, QString::number(rows)}).value(0, -1);
}

template <typename Fn> void runCase(benchmark::State& state, Fn fn) {
    // Files are generated before the timing loop; a failing iteration marks the case as errored.
    files();
    for (auto _ : state)
        if (!fn())
            state.SkipWithError("failed");
}

void BM_ReadXlsx(benchmark::State& s) {
    runCase(s, [] { return readWorkbook(files().xlsx) > 0; });
}
void BM_BareXlsx(benchmark::State& s) {
    runCase(s, [] { return bareXlsx(files().xlsx) > 0; });
}
void BM_OpenpyxlXlsx(benchmark::State& s) {
    files();
    RunOpenpyxlCase(s, files().xlsx);
}
void BM_ReadXls(benchmark::State& s) {
    runCase(s, [] { return readWorkbook(files().xls) > 0; });
}
void BM_ReadText(benchmark::State& s) {
    runCase(s, [] { return readText(files().text) > 0; });
}
void BM_BareText(benchmark::State& s) {
    runCase(s, [] { return bareText(files().text) > 0; });
}
void BM_WriteXlsx(benchmark::State& s) {
    // Builds the input rows outside the timed loop, so the case times only the writing; each
    // iteration overwrites the same file.
    Customers(kRows);
    runCase(s, [] { return writeWorkbook(path("w.xlsx"), kRows); });
}
void BM_BareWriteXlsx(benchmark::State& s) {
    Customers(kRows);
    runCase(s, [] { return bareWrite(path("b.xlsx"), kRows); });
}

} // namespace

BENCHMARK(BM_BareXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
// Manual time with one iteration, so the figure is the script's own measure of a single read.
BENCHMARK(BM_OpenpyxlXlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_XlrdXls)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ReadXls)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareWriteXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // The memory child is recognised before any benchmark flags are parsed, and it runs one
    // operation only.
    if (argc == 5 && std::strcmp(argv[1], "--peak") == 0)
        return peakChild(argv[2], QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    const int rc =
        RunBenchPairs(argc, argv,
                      {{"xlsx_read_100k", "BM_ReadXlsx", "BM_BareXlsx", 1.5},
                       {"xlsx_read_100k_vs_openpyxl", "BM_ReadXlsx", "BM_OpenpyxlXlsx", 1.0 / 3},
                       {"xls_read_100k", "BM_ReadXls", "BM_XlrdXls", 0.2},
                       {"text_gb18030_read_100mb", "BM_ReadText", "BM_BareText", 1.5},
                       {"xlsx_write_100k", "BM_WriteXlsx", "BM_BareWriteXlsx", 1.5}});
    const Files& f = files();
    const auto memory = [](const char* name, double small, double large) {
        std::printf("MEMORY %s added_peak_mib rows_10k=%.1f rows_100k=%.1f\n", name, small, large);
    };
    // Each figure comes from its own child process; both write runs overwrite m.xlsx.
    memory("xlsx_read", addedPeakMib("workbook", f.xlsxSmall), addedPeakMib("workbook", f.xlsx));
    memory("xls_read", addedPeakMib("workbook", f.xlsSmall), addedPeakMib("workbook", f.xls));
    memory("text_read_10mb_100mb", addedPeakMib("text", f.textSmall), addedPeakMib("text", f.text));
    memory("xlsx_write", addedPeakMib("write", path("m.xlsx"), kSmallRows),
           addedPeakMib("write", path("m.xlsx"), kRows));
    std::fflush(stdout);
    return rc;
}
