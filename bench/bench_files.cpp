// Spreadsheet and text files of 100,000 customers (9 columns), each against
// a floor of bare library calls that gives the same texts:
//  - reading .xlsx: bare libzip + expat pass (shared strings, date styles,
//    every cell's text); python3-openpyxl's read-only mode as the peer;
//  - reading .xls: bare FreeXL reading every cell;
//  - reading a 100 MB GB18030 text file: bare iconv decode + line split;
//  - writing .xlsx: bare libxlsxwriter in constant-memory mode.
// MEMORY lines give the peak memory each reader or writer adds, for a tenth
// of the rows and for all of them: flat when the two agree.

#include "BenchSupport.h"
#include "core/uTableWriter.h"
#include "core/uVelkTextReader.h"
#include "core/uWorkbookReader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <expat.h>
#include <freexl.h>
#include <iconv.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdio>
#include <sys/resource.h>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kSmallRows = kRows / 10;
constexpr qint64 kTextBytes = qint64(100) << 20;

QTemporaryDir& dir() {
    static QTemporaryDir d;
    return d;
}
QString path(const QString& name) {
    return dir().filePath(name);
}

const QStringList kTitles = {"手机号码", "姓名", "称呼", "工作单位", "固定电话",
                             "QQ",       "生日", "地址", "备注"};

QStringList customer(int i) {
    static const QStringList family = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "欧阳"};
    static const QStringList given = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊", "洋"};
    return {QString::number(13800000000LL + i * 7LL),
            family[i % family.size()] + given[i % given.size()],
            i % 2 ? "先生" : "女士",
            QStringLiteral("星河科技有限公司第%1分部").arg(i % 300),
            QStringLiteral("010-6%1").arg(1000000 + i % 8999999),
            QString::number(10000 + i * 13LL),
            QStringLiteral("19%1-%2-%3").arg(50 + i % 50).arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0')),
            QStringLiteral("北京市朝阳区建国路%1号").arg(i % 999),
            i % 5 ? QString() : QStringLiteral("老客户")};
}

const QList<QStringList>& customers() {
    static const QList<QStringList> rows = [] {
        QList<QStringList> r;
        r.reserve(kRows);
        for (int i = 0; i < kRows; ++i)
            r << customer(i);
        return r;
    }();
    return rows;
}

// A workbook as a person saves it: shared strings, numbers, date cells.
void makeXlsx(const QString& file, int rows) {
    const QByteArray name = QFile::encodeName(file);
    lxw_workbook* book = workbook_new(name.constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "客户");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    for (int c = 0; c < kTitles.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), kTitles[c].toUtf8().constData(), nullptr);
    for (int i = 0; i < rows; ++i) {
        const QStringList row = customer(i);
        for (int c = 0; c < row.size(); ++c) {
            if (row[c].isEmpty())
                continue;
            if (c == 0 || c == 5) {
                worksheet_write_number(sheet, lxw_row_t(i + 1), lxw_col_t(c), row[c].toDouble(), nullptr);
            } else if (c == 6) {
                const QDate d = QDate::fromString(row[c], "yyyy-MM-dd");
                lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                worksheet_write_datetime(sheet, lxw_row_t(i + 1), lxw_col_t(c), &dt, date);
            } else {
                worksheet_write_string(sheet, lxw_row_t(i + 1), lxw_col_t(c), row[c].toUtf8().constData(), nullptr);
            }
        }
    }
    if (workbook_close(book) != LXW_NO_ERROR)
        qFatal("cannot write the bench workbook");
}

// The same rows in BIFF8 through python3-xlwt; 65,536 rows a sheet, so the
// rest goes on a second sheet.
void makeXls(const QString& xlsx, const QString& xls) {
    const char* script =
        "import sys, openpyxl, xlwt\n"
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

void makeText(const QString& file, qint64 bytes) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write the bench text");
    QStringEncoder gb("GB18030");
    qint64 written = 0;
    for (int i = 0; written < bytes; ++i) {
        const QByteArray line = gb.encode(customer(i).join('\t') + "\r\n");
        f.write(line);
        written += line.size();
    }
}

struct Files {
    QString xlsx, xlsxSmall, xls, xlsSmall, text, textSmall;
};

const Files& files() {
    static const Files f = [] {
        Files x{path("c.xlsx"), path("c10.xlsx"), path("c.xls"), path("c10.xls"), path("c.txt"), path("c10.txt")};
        makeXlsx(x.xlsx, kRows);
        makeXlsx(x.xlsxSmall, kSmallRows);
        makeXls(x.xlsx, x.xls);
        makeXls(x.xlsxSmall, x.xlsSmall);
        makeText(x.text, kTextBytes);
        makeText(x.textSmall, kTextBytes / 10);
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
    return reader.Error().isEmpty() ? chars : -1;
}

bool writeWorkbook(const QString& file, int rows) {
    const QList<QStringList>& data = customers();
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

// Parses one zip entry with expat through the given handlers.
bool bareParse(zip_t* z, const char* name, void* user, XML_StartElementHandler start,
               XML_EndElementHandler end, XML_CharacterDataHandler text) {
    zip_file_t* f = zip_fopen(z, name, 0);
    if (!f)
        return false;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, user);
    XML_SetElementHandler(p, start, end);
    XML_SetCharacterDataHandler(p, text);
    bool ok = true;
    for (;;) {
        void* buf = XML_GetBuffer(p, 1 << 16);
        const zip_int64_t n = zip_fread(f, buf, 1 << 16);
        if (n < 0 || XML_ParseBuffer(p, int(n), n == 0) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
    }
    XML_ParserFree(p);
    zip_fclose(f);
    return ok;
}

const char* attr(const char** a, const char* name) {
    for (; *a; a += 2)
        if (std::strcmp(*a, name) == 0)
            return a[1];
    return nullptr;
}

struct BareBook {
    std::vector<std::string> strings;
    std::vector<bool> dateStyle;
    std::string text;
    bool inText = false;
    // current cell
    bool shared = false;
    bool date = false;
    bool inValue = false;
    qint64 chars = 0;
};

// Days since 1899-12-30 as yyyy-mm-dd (civil-from-days).
int formatSerial(long serial, char* out) {
    long z = serial - 25569 + 719468; // to days since 0000-03-01
    const long era = z / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    const long y = yoe + era * 400 + (m <= 2);
    return std::snprintf(out, 16, "%04ld-%02ld-%02ld", y, m, d);
}

qint64 bareXlsx(const QString& file) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &err);
    if (!z)
        return -1;
    BareBook b;
    bool ok = bareParse(
        z, "xl/sharedStrings.xml", &b,
        [](void* u, const char* n, const char**) {
            auto* b = static_cast<BareBook*>(u);
            if (!std::strcmp(n, "si"))
                b->text.clear();
            b->inText = !std::strcmp(n, "t");
        },
        [](void* u, const char* n) {
            auto* b = static_cast<BareBook*>(u);
            if (!std::strcmp(n, "si"))
                b->strings.push_back(b->text);
            b->inText = false;
        },
        [](void* u, const char* s, int len) {
            auto* b = static_cast<BareBook*>(u);
            if (b->inText)
                b->text.append(s, size_t(len));
        });
    ok = ok && bareParse(
                   z, "xl/styles.xml", &b,
                   [](void* u, const char* n, const char** a) {
                       auto* b = static_cast<BareBook*>(u);
                       if (!std::strcmp(n, "cellXfs"))
                           b->inText = true;
                       else if (!std::strcmp(n, "xf") && b->inText)
                           b->dateStyle.push_back(std::atoi(attr(a, "numFmtId")) >= 164 ||
                                                  std::atoi(attr(a, "numFmtId")) == 14);
                   },
                   [](void* u, const char* n) {
                       if (!std::strcmp(n, "cellXfs"))
                           static_cast<BareBook*>(u)->inText = false;
                   },
                   nullptr);
    ok = ok && bareParse(
                   z, "xl/worksheets/sheet1.xml", &b,
                   [](void* u, const char* n, const char** a) {
                       auto* b = static_cast<BareBook*>(u);
                       if (!std::strcmp(n, "c")) {
                           const char* t = attr(a, "t");
                           const char* s = attr(a, "s");
                           b->shared = t && !std::strcmp(t, "s");
                           const size_t style = s ? size_t(std::atoi(s)) : 0;
                           b->date = style < b->dateStyle.size() && b->dateStyle[style];
                           b->text.clear();
                       } else if (!std::strcmp(n, "v")) {
                           b->inValue = true;
                       }
                   },
                   [](void* u, const char* n) {
                       auto* b = static_cast<BareBook*>(u);
                       if (!std::strcmp(n, "v")) {
                           b->inValue = false;
                       } else if (!std::strcmp(n, "c")) {
                           // the cell's text, as the reader would give it
                           if (b->shared) {
                               b->chars += qint64(b->strings[size_t(std::atol(b->text.c_str()))].size());
                           } else if (b->date) {
                               char buf[16];
                               b->chars += formatSerial(std::atol(b->text.c_str()), buf);
                           } else {
                               b->chars += qint64(b->text.size());
                           }
                       }
                   },
                   [](void* u, const char* s, int len) {
                       auto* b = static_cast<BareBook*>(u);
                       if (b->inValue)
                           b->text.append(s, size_t(len));
                   });
    zip_discard(z);
    return ok ? b.chars : -1;
}

qint64 bareXls(const QString& file) {
    const void* h = nullptr;
    if (freexl_open(QFile::encodeName(file).constData(), &h) != FREEXL_OK || !h)
        return -1;
    unsigned sheets = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets);
    qint64 chars = 0;
    char buf[32];
    for (unsigned s = 0; s < sheets; ++s) {
        unsigned rows = 0;
        unsigned short cols = 0;
        freexl_select_active_worksheet(h, static_cast<unsigned short>(s));
        freexl_worksheet_dimensions(h, &rows, &cols);
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                    continue;
                if (v.type == FREEXL_CELL_INT)
                    chars += std::snprintf(buf, sizeof buf, "%d", v.value.int_value);
                else if (v.type == FREEXL_CELL_DOUBLE)
                    chars += std::snprintf(buf, sizeof buf, "%.15g", v.value.double_value);
                else if (v.type != FREEXL_CELL_NULL)
                    chars += qint64(std::strlen(v.value.text_value));
            }
    }
    freexl_close(h);
    return chars;
}

qint64 bareText(const QString& file) {
    std::ifstream in(QFile::encodeName(file).constData(), std::ios::binary);
    iconv_t cd = iconv_open("UTF-16LE", "GB18030");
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
        out.resize(inLeft + 2);
        char* ip = raw.data();
        char* op = reinterpret_cast<char*>(out.data());
        size_t outLeft = out.size() * 2;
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
            QString line = carry.isEmpty() ? piece.toString() : carry + piece.toString();
            carry.clear();
            if (line.endsWith(u'\r'))
                line.chop(1);
            chars += line.size();
            start = i + 1;
        }
        carry += QStringView(text + start, qsizetype(n - start));
    }
    iconv_close(cd);
    return chars + carry.size();
}

bool bareWrite(const QString& file, int rows) {
    const QList<QStringList>& data = customers();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "客户");
    for (int c = 0; c < kTitles.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), kTitles[c].toUtf8().constData(), nullptr);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < data[r].size(); ++c)
            if (!data[r][c].isEmpty())
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), data[r][c].toUtf8().constData(), nullptr);
    return workbook_close(book) == LXW_NO_ERROR;
}

// ---- peer ---------------------------------------------------------------------

double openpyxlSeconds(const QString& file) {
    const char* script =
        "import sys, time, openpyxl\n"
        "t = time.perf_counter()\n"
        "book = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
        "n = 0\n"
        "for sheet in book.worksheets:\n"
        "    for row in sheet.iter_rows(values_only=True):\n"
        "        for v in row:\n"
        "            if v is not None: n += len(str(v))\n"
        "print(time.perf_counter() - t)\n";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, file});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toDouble();
}

// ---- memory -------------------------------------------------------------------

long statusKib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string k;
    long v = 0;
    while (in >> k) {
        if (k == key) {
            in >> v;
            return v;
        }
        std::getline(in, k);
    }
    return 0;
}

// Peak memory one operation adds, in MiB, each run in a fresh process of this
// benchmark so that no earlier case's freed memory hides it. In that process
// (argv: --peak <case> <file> <rows>) the input rows of the writer are built
// before the baseline is taken.
int peakChild(const char* kind, const QString& file, int rows) {
    if (std::strcmp(kind, "write") == 0)
        customers();
    const long before = statusKib("VmRSS:");
    bool ok = false;
    if (std::strcmp(kind, "workbook") == 0)
        ok = readWorkbook(file) > 0;
    else if (std::strcmp(kind, "text") == 0)
        ok = readText(file) > 0;
    else if (std::strcmp(kind, "write") == 0)
        ok = writeWorkbook(file, rows);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children); // the .xls reading process
    std::printf("%.1f %.1f\n", double(statusKib("VmHWM:") - before) / 1024.0,
                double(children.ru_maxrss) / 1024.0);
    return ok ? 0 : 1;
}

// This process's added peak, or with child set the reading process's peak.
double addedPeakMib(const char* kind, const QString& file, int rows = 0, bool child = false) {
    QProcess p;
    p.start(QFile::symLinkTarget("/proc/self/exe"),
            {"--peak", kind, file, QString::number(rows)});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    const QList<QByteArray> figures = p.readAllStandardOutput().trimmed().split(' ');
    return figures.value(child ? 1 : 0).toDouble();
}

template <typename Fn> void runCase(benchmark::State& state, Fn fn) {
    files();
    for (auto _ : state)
        if (!fn())
            state.SkipWithError("failed");
}

void BM_ReadXlsx(benchmark::State& s) { runCase(s, [] { return readWorkbook(files().xlsx) > 0; }); }
void BM_BareXlsx(benchmark::State& s) { runCase(s, [] { return bareXlsx(files().xlsx) > 0; }); }
void BM_OpenpyxlXlsx(benchmark::State& s) {
    files();
    for (auto _ : s) {
        const double t = openpyxlSeconds(files().xlsx);
        if (t <= 0)
            s.SkipWithError("python3-openpyxl failed");
        s.SetIterationTime(t);
    }
}
void BM_ReadXls(benchmark::State& s) { runCase(s, [] { return readWorkbook(files().xls) > 0; }); }
void BM_BareXls(benchmark::State& s) { runCase(s, [] { return bareXls(files().xls) > 0; }); }
void BM_ReadText(benchmark::State& s) { runCase(s, [] { return readText(files().text) > 0; }); }
void BM_BareText(benchmark::State& s) { runCase(s, [] { return bareText(files().text) > 0; }); }
void BM_WriteXlsx(benchmark::State& s) {
    customers();
    runCase(s, [] { return writeWorkbook(path("w.xlsx"), kRows); });
}
void BM_BareWriteXlsx(benchmark::State& s) {
    customers();
    runCase(s, [] { return bareWrite(path("b.xlsx"), kRows); });
}

} // namespace

BENCHMARK(BM_BareXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenpyxlXlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BareXls)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadXls)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareWriteXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--peak") == 0)
        return peakChild(argv[2], QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    const int rc = RunBenchPairs(argc, argv,
                                 {{"xlsx_read_100k", "BM_ReadXlsx", "BM_BareXlsx", 1.5},
                                  {"xlsx_read_100k_vs_openpyxl", "BM_ReadXlsx", "BM_OpenpyxlXlsx", 1.0 / 3},
                                  {"xls_read_100k", "BM_ReadXls", "BM_BareXls", 1.5},
                                  {"text_gb18030_read_100mb", "BM_ReadText", "BM_BareText", 1.5},
                                  {"xlsx_write_100k", "BM_WriteXlsx", "BM_BareWriteXlsx", 1.5}});
    const Files& f = files();
    const auto memory = [](const char* name, double small, double large) {
        std::printf("MEMORY %s added_peak_mib rows_10k=%.1f rows_100k=%.1f\n", name, small, large);
    };
    memory("xlsx_read", addedPeakMib("workbook", f.xlsxSmall), addedPeakMib("workbook", f.xlsx));
    memory("xls_read", addedPeakMib("workbook", f.xlsSmall), addedPeakMib("workbook", f.xls));
    memory("xls_read_child_process_peak", addedPeakMib("workbook", f.xlsSmall, 0, true),
           addedPeakMib("workbook", f.xls, 0, true));
    memory("text_read_10mb_100mb", addedPeakMib("text", f.textSmall), addedPeakMib("text", f.text));
    memory("xlsx_write", addedPeakMib("write", path("m.xlsx"), kSmallRows),
           addedPeakMib("write", path("m.xlsx"), kRows));
    std::fflush(stdout);
    return rc;
}
