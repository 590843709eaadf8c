// The text reader: encoding choice, decoding and line splitting.

#include "FuzzInput.h"
#include "core/uVelkTextReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile file(data, size);
    TVelkTextReader reader(file.Path);
    if (!reader.Open())
        return 0;
    QString line;
    while (reader.ReadLine(line))
        if (line.contains(u'\n') || line.contains(u'\r'))
            std::abort(); // a line never holds a line break
    if (!reader.Error().isEmpty())
        std::abort(); // a memory file never fails to read
    return 0;
}
