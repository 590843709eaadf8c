#pragma once
// Customer files shared by the file and import benchmarks: 100,000 made-up
// customers in the nine columns of the standard layout, written as a
// workbook (numbers, date cells, shared strings) or as GB18030 text; a bare
// libzip + expat walk over such a workbook; python3-openpyxl's reading time
// as the peer figure; and the process's memory figures.

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <expat.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace benchfiles {

extern const QStringList kTitles;
QStringList Customer(int i);
// Customer(0) .. Customer(count - 1), made once.
const QList<QStringList>& Customers(int count);

// Row 1 the titles, then the customers: numbers in A and F, dates in G.
void MakeXlsx(const QString& file, int rows);
// GB18030 lines until bytes are written (no header line).
void MakeText(const QString& file, qint64 bytes);
// The titles, then rows customers, in GB18030 with CR LF.
void MakeTextRows(const QString& file, int rows);

// The seconds a python3 script prints after working on file; -1 on failure.
double PythonSeconds(const char* script, const QString& file);
// python3-openpyxl's seconds to read every cell (read-only mode); -1 on failure.
double OpenpyxlSeconds(const QString& file);
// A manual-time case whose iteration is OpenpyxlSeconds(file).
void RunOpenpyxlCase(benchmark::State& state, const QString& file);

// Runs this benchmark's executable again as "--peak args..." and gives the
// numbers it prints; empty on failure.
QList<double> PeakChildFigures(const QStringList& args);

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in KiB.
long StatusKib(const char* key);
// Starts a new high-water mark of this process's memory at the current size.
void ResetPeak();

// Days since 1899-12-30 as yyyy-mm-dd; the number of characters written.
int FormatSerial(long serial, char* out);
bool BareParse(zip_t* z, const char* name, void* user, XML_StartElementHandler start,
               XML_EndElementHandler end, XML_CharacterDataHandler text);
const char* Attr(const char** a, const char* name);

// Walks the first sheet with bare libzip and expat, giving cell(row, column,
// text) each cell's text as the workbook shows it: shared strings looked up,
// date cells as yyyy-mm-dd, numbers as written. False on a failure.
template <typename Cell> bool BareXlsxCells(const QString& file, Cell&& cell);

// ---- implementation of the template ----------------------------------------

template <typename Cell> struct BareSheet {
    Cell& Emit;
    std::vector<std::string> Strings;
    std::vector<bool> DateStyle;
    std::string Text;
    bool InText = false;
    bool Shared = false;
    bool Date = false;
    bool InValue = false;
    int Row = 0;
    int Column = 0;
};

template <typename Cell> bool BareXlsxCells(const QString& file, Cell&& cell) {
    using Sheet = BareSheet<Cell>;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &err);
    if (!z)
        return false;
    Sheet b{cell, {}, {}, {}};
    bool ok = BareParse(
        z, "xl/sharedStrings.xml", &b,
        [](void* u, const char* n, const char**) {
            auto* b = static_cast<Sheet*>(u);
            if (!std::strcmp(n, "si"))
                b->Text.clear();
            b->InText = !std::strcmp(n, "t");
        },
        [](void* u, const char* n) {
            auto* b = static_cast<Sheet*>(u);
            if (!std::strcmp(n, "si"))
                b->Strings.push_back(b->Text);
            b->InText = false;
        },
        [](void* u, const char* s, int len) {
            auto* b = static_cast<Sheet*>(u);
            if (b->InText)
                b->Text.append(s, size_t(len));
        });
    ok = ok && BareParse(
                   z, "xl/styles.xml", &b,
                   [](void* u, const char* n, const char** a) {
                       auto* b = static_cast<Sheet*>(u);
                       if (!std::strcmp(n, "cellXfs"))
                           b->InText = true;
                       else if (!std::strcmp(n, "xf") && b->InText)
                           b->DateStyle.push_back(std::atoi(Attr(a, "numFmtId")) >= 164 ||
                                                  std::atoi(Attr(a, "numFmtId")) == 14);
                   },
                   [](void* u, const char* n) {
                       if (!std::strcmp(n, "cellXfs"))
                           static_cast<Sheet*>(u)->InText = false;
                   },
                   nullptr);
    ok = ok && BareParse(
                   z, "xl/worksheets/sheet1.xml", &b,
                   [](void* u, const char* n, const char** a) {
                       auto* b = static_cast<Sheet*>(u);
                       if (!std::strcmp(n, "c")) {
                           const char* t = Attr(a, "t");
                           const char* s = Attr(a, "s");
                           const char* r = Attr(a, "r");
                           b->Shared = t && !std::strcmp(t, "s");
                           const size_t style = s ? size_t(std::atoi(s)) : 0;
                           b->Date = style < b->DateStyle.size() && b->DateStyle[style];
                           b->Column = 0;
                           for (; r && *r >= 'A' && *r <= 'Z'; ++r)
                               b->Column = b->Column * 26 + (*r - 'A' + 1);
                           b->Column -= 1;
                           b->Row = r ? std::atoi(r) - 1 : 0;
                           b->Text.clear();
                       } else if (!std::strcmp(n, "v")) {
                           b->InValue = true;
                       }
                   },
                   [](void* u, const char* n) {
                       auto* b = static_cast<Sheet*>(u);
                       if (!std::strcmp(n, "v")) {
                           b->InValue = false;
                       } else if (!std::strcmp(n, "c")) {
                           if (b->Shared) {
                               b->Emit(b->Row, b->Column, b->Strings[size_t(std::atol(b->Text.c_str()))]);
                           } else if (b->Date) {
                               char buf[16];
                               const int n = FormatSerial(std::atol(b->Text.c_str()), buf);
                               b->Text.assign(buf, size_t(n));
                               b->Emit(b->Row, b->Column, b->Text);
                           } else {
                               b->Emit(b->Row, b->Column, b->Text);
                           }
                       }
                   },
                   [](void* u, const char* s, int len) {
                       auto* b = static_cast<Sheet*>(u);
                       if (b->InValue)
                           b->Text.append(s, size_t(len));
                   });
    zip_discard(z);
    return ok;
}

} // namespace benchfiles
