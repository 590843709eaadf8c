#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct BillingRule {
    int singleLength = 70; // longest text billed as one part
    int multiLength = 67;  // characters per part once a text is longer
};

// Lengths are UTF-16 code units of the text exactly as received, so a CR LF
// pair counts 2 and a character outside the BMP counts 2.
int billedParts(const QString& text, const BillingRule& rule);

// Eleven ASCII digits beginning with 1, nothing around them.
bool isMobileNumber(std::string_view number);

int countVarMarkers(const QString& templ);
QString fillVarTemplate(const QString& templ, const std::vector<QString>& values);

struct VarEntry {
    std::string number;
    std::vector<QString> values;
};

enum class VarParamsError { None, NoEntries, BadNumber, WrongValueCount };

struct VarParams {
    std::vector<VarEntry> entries;
    VarParamsError error = VarParamsError::None;
};

// Entries are separated by ';' and fields by ','; values travel unescaped, so a
// value holding a comma shows up as a wrong value count. No entries on error.
VarParams parseVarParams(std::string_view params, int markers);

} // namespace sim
