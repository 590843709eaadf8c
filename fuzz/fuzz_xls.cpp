// The .xls path: the compound file, the workbook's globals and every sheet.

#include "FuzzInput.h"
#include "files/uWorkbookReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    TWorkbookLimits limits;
    limits.StringMemoryBytes = 16 << 20;
    QString error;
    auto source = OpenXlsSource(file.Path, limits, &error);
    if (!source)
        return 0;
    const int sheets = int(source->SheetNames().size());
    for (int s = 0; s < sheets; ++s)
        source->ReadRows(
            s, [](const TWorkbookRow&) { return true; }, &error);
    return 0;
}
