/*
 * Counts the billed parts of a message text, checks mobile numbers, and fills and parses templates
 * with {$var} markers for variable sends. parseVarParams splits a ';'-separated list into entries
 * of a number and its ','-separated values. It checks each number with isMobileNumber and each
 * value count against a marker count, such as the one countVarMarkers gives. fillVarTemplate then
 * puts one entry's values into the markers in order.
 */
#include "Billing.h"

namespace sim {

namespace {

constexpr QStringView kVarMarker = u"{$var}";

// Splits at every sep and keeps empty parts: "a,,b" gives "a", "", "b", a trailing sep gives a
// trailing empty part, and an empty text gives one empty part. The views point into text and live
// only as long as it does.
std::vector<std::string_view> splitAll(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

} // namespace

int billedParts(const QString& text, const BillingRule& rule) {
    const qsizetype len = text.size();
    if (len == 0)
        return 0;
    if (len <= rule.singleLength)
        return 1;
    // Rounds up: with the default rule of 70 and 67, a text of 71 units gives (71+66)/67 = 2
    // parts, 134 gives 2 and 135 gives 3.
    return static_cast<int>((len + rule.multiLength - 1) / rule.multiLength);
}

bool isMobileNumber(std::string_view number) {
    if (number.size() != 11 || number.front() != '1')
        return false;
    for (char c : number) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

int countVarMarkers(const QString& templ) {
    return static_cast<int>(templ.count(kVarMarker));
}

QString fillVarTemplate(const QString& templ, const std::vector<QString>& values) {
    QString out;
    qsizetype from = 0;
    size_t next = 0;
    for (;;) {
        const qsizetype at = templ.indexOf(kVarMarker, from);
        // Stops at the first marker with no value left, so extra markers stay in the output as
        // written and extra values are dropped.
        if (at < 0 || next >= values.size())
            break;
        out += QStringView(templ).mid(from, at - from);
        out += values[next++];
        from = at + kVarMarker.size();
    }
    // Appends whatever follows the last marker used, or the whole template when none was replaced.
    out += QStringView(templ).mid(from);
    return out;
}

VarParams parseVarParams(std::string_view params, int markers) {
    const auto fail = [](VarParamsError error) { return VarParams{{}, error}; };
    if (params.empty())
        return fail(VarParamsError::NoEntries);
    VarParams result;
    for (std::string_view entry : splitAll(params, ';')) {
        const size_t comma = entry.find(',');
        const std::string_view number = entry.substr(0, comma);
        if (!isMobileNumber(number))
            return fail(VarParamsError::BadNumber);
        // The number is always followed by a comma, even when the template has
        // no markers and so no values follow.
        if (comma == std::string_view::npos)
            return fail(VarParamsError::WrongValueCount);
        const std::string_view rest = entry.substr(comma + 1);
        VarEntry parsed{std::string(number), {}};
        if (markers > 0) {
            for (std::string_view v : splitAll(rest, ','))
                parsed.values.push_back(QString::fromUtf8(v.data(), v.size()));
        } else if (!rest.empty()) {
            parsed.values.push_back(QString::fromUtf8(rest.data(), rest.size()));
        }
        if (static_cast<int>(parsed.values.size()) != markers)
            return fail(VarParamsError::WrongValueCount);
        result.entries.push_back(std::move(parsed));
    }
    return result;
}

} // namespace sim
