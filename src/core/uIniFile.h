#pragma once
// Reads single values of INI files that operators edit by hand.

#include <QString>

#include <optional>

namespace ini {

struct TIniValue {
    QString Text;
    // The file was neither UTF-8 nor GB18030: Text holds replacement
    // characters where bytes could not be read.
    bool Lossy = false;
};

// The value of key in section, read the way it was written: the text after
// the first "=" to the end of the line (commas, semicolons and further "="
// included), surrounding blanks removed, and one pair of double quotes around
// it removed so that blanks at its ends can be kept. Section and key names in
// any letter case; the first matching line wins; lines starting with ";" or
// "#" are comments. The file is UTF-8 (a byte-order mark is skipped), or
// GB18030 from older Windows tools. std::nullopt when the file or the entry
// is missing.
std::optional<TIniValue> ReadValue(const QString& path, const QString& section, const QString& key);

} // namespace ini
