/*
 * Generates customer rows from an index and writes them as an .xlsx workbook or as GB18030
 * tab-separated text. It also supplies what the file benchmarks compare against: python3 timings
 * read from a child's output, memory figures from /proc or from a re-run of this executable, and
 * the pieces of a bare libzip plus expat reader. Every maker draws on Customer, so the same index
 * always yields the same row.
 */
#include "BenchFiles.h"

#include <QDate>
#include <QProcess>
#include <QStringEncoder>

#include <xlsxwriter.h>

#include <cstdio>
#include <fstream>

namespace benchfiles {

// Nine titles in the same order as the nine values Customer returns, so index c names column c in
// every file.
const QStringList kTitles = {"手机号码", "姓名", "称呼", "工作单位", "固定电话",
                             "QQ",       "生日", "地址", "备注"};

// Each field depends only on i. For i = 61: phone 13800000427, birthday 1961-02-06 (year 50 + 61 %
// 50, month 1 + 61 % 12, day 1 + 61 % 28), the first appellation because i is odd, and no memo
// because 61 % 5 is non-zero.
QStringList Customer(int i) {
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

// A larger count appends only the missing rows to the one shared cache. A smaller count returns
// the whole cache, which may hold more than count rows.
const QList<QStringList>& Customers(int count) {
    static QList<QStringList> rows;
    for (int i = int(rows.size()); i < count; ++i)
        rows << Customer(i);
    return rows;
}

void MakeXlsx(const QString& file, int rows) {
    const QByteArray name = QFile::encodeName(file);
    lxw_workbook* book = workbook_new(name.constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "客户");
    // A custom number format, which the bare reader counts as a date style (numFmtId 14 or 164 and
    // up), so column G reads back as yyyy-mm-dd.
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    for (int c = 0; c < kTitles.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), kTitles[c].toUtf8().constData(), nullptr);
    for (int i = 0; i < rows; ++i) {
        const QStringList row = Customer(i);
        for (int c = 0; c < row.size(); ++c) {
            // Empty values, such as the memo on four rows in five, leave no cell at all.
            if (row[c].isEmpty())
                continue;
            // The phone and QQ digit strings are written as numbers.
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

// Stops at the first line that reaches bytes, so the file can run past it by up to one encoded
// line.
void MakeText(const QString& file, qint64 bytes) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write the bench text");
    QStringEncoder gb("GB18030");
    qint64 written = 0;
    for (int i = 0; written < bytes; ++i) {
        const QByteArray line = gb.encode(Customer(i).join('\t') + "\r\n");
        f.write(line);
        written += line.size();
    }
}

void MakeTextRows(const QString& file, int rows) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write the bench text");
    QStringEncoder gb("GB18030");
    f.write(gb.encode(kTitles.join('\t') + "\r\n"));
    for (int i = 0; i < rows; ++i)
        f.write(gb.encode(Customer(i).join('\t') + "\r\n"));
}

// Waits without a time limit. A failed start or a non-zero exit gives -1; output that is not a
// number gives 0, which callers checking t <= 0 also reject.
double PythonSeconds(const char* script, const QString& file) {
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, file});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toDouble();
}

double OpenpyxlSeconds(const QString& file) {
    return PythonSeconds("import sys, time, openpyxl\n"
                         "t = time.perf_counter()\n"
                         "book = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
                         "n = 0\n"
                         "for sheet in book.worksheets:\n"
                         "    for row in sheet.iter_rows(values_only=True):\n"
                         "        for v in row:\n"
                         "            if v is not None: n += len(str(v))\n"
                         "print(time.perf_counter() - t)\n",
                         file);
}

// Needs UseManualTime, because each iteration records the script's own figure rather than the
// child's wall time with interpreter start-up.
void RunOpenpyxlCase(benchmark::State& state, const QString& file) {
    for (auto _ : state) {
        const double t = OpenpyxlSeconds(file);
        if (t <= 0)
            state.SkipWithError("python3-openpyxl failed");
        state.SetIterationTime(t);
    }
}

QList<double> PeakChildFigures(const QStringList& args) {
    QProcess p;
    p.start(QFile::symLinkTarget("/proc/self/exe"), QStringList("--peak") + args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return {};
    QList<double> figures;
    for (const QByteArray& f : p.readAllStandardOutput().trimmed().split(' '))
        figures << f.toDouble();
    return figures;
}

// key must include its colon. Each line's first token is compared and the rest of the line is
// skipped; a missing key gives 0.
long StatusKib(const char* key) {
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

void ResetPeak() {
    // Writing 5 resets the kernel's peak resident figure (VmHWM) to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Moves the serial to days since 0000-03-01 and splits it into 400-year eras. Serial 25569 gives z
// 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is day 1, month 1, year 369 + 1600
// + 1: 1970-01-01.
int FormatSerial(long serial, char* out) {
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

bool BareParse(zip_t* z, const char* name, void* user, XML_StartElementHandler start,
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
        // Reads straight into expat's own 64 KiB buffer. A 0-byte read is passed as final, which
        // ends the document and reports any unclosed element.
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

// expat gives attributes as a null-terminated list of name, value pairs, hence the step of 2.
const char* Attr(const char** a, const char* name) {
    for (; *a; a += 2)
        if (std::strcmp(*a, name) == 0)
            return a[1];
    return nullptr;
}

} // namespace benchfiles
