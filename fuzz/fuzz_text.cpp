// The text reader: encoding choice, decoding, line splitting and the bound
// on a line (lowered here so that small inputs reach it).

#include "FuzzInput.h"
#include "files/uVelkTextReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr qsizetype kLongest = 4096;
    FuzzFile file(data, size);
    TVelkTextReader reader(file.Path);
    reader.SetMaxLineLength(kLongest);
    if (!reader.Open())
        return 0;
    QString line;
    while (reader.ReadLine(line))
        if (line.contains(u'\n') || line.contains(u'\r') || line.size() > kLongest)
            std::abort(); // a line never holds a line break, nor passes the bound
    // A memory file never fails to read: the only error is a line too long.
    if (!reader.Error().isEmpty() && reader.Error() != TVelkTextReader::LineTooLongText(kLongest))
        std::abort();
    return 0;
}
