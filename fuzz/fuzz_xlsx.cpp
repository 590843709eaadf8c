// The .xlsx reader: every sheet's names, used range and rows. The limits are
// lowered so that all they allow stays far below the memory limits
// scripts/fuzz.sh runs with: growth past them is a finding.

#include "FuzzInput.h"
#include "files/uWorkbookReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    TWorkbookLimits limits;
    limits.SheetPartBytes = limits.StringPartBytes = limits.OtherPartBytes = 8 << 20;
    limits.StringMemoryBytes = 8 << 20;
    limits.XmlParserBytes = 4 << 20;
    QString error;
    auto source = OpenXlsxSource(file.Path, limits, &error);
    if (!source)
        return 0;
    const int sheets = int(source->SheetNames().size());
    for (int s = 0; s < sheets; ++s) {
        qint64 cells = 0;
        source->ReadRows(
            s,
            [&](const TWorkbookRow& row) {
                for (const TWorkbookCell& c : row.Cells)
                    cells += c.Text.size();
                return true;
            },
            &error);
    }
    return 0;
}
