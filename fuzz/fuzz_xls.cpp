// The .xls path: the reading process, its answers and their decoding.

#include "FuzzInput.h"
#include "files/uWorkbookReader.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    TWorkbookLimits limits;
    limits.XlsMemoryBytes = 128 << 20;
    limits.XlsSeconds = 10;
    QString error;
    auto source = OpenXlsSource(file.Path, limits, &error);
    if (source) {
        const int sheets = int(source->SheetNames().size());
        for (int s = 0; s < sheets; ++s)
            source->ReadRows(
                s, [](const TWorkbookRow&) { return true; }, &error);
    }
    // A reading process that died on a signal is FreeXL's fault, contained;
    // list them so that a run reports what it saw.
    if (error.contains(QLatin1String("signal")))
        std::fprintf(stderr, "contained: %s\n", qPrintable(error));
    return 0;
}
