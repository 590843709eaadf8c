/*
 * Decodes application/x-www-form-urlencoded text into ordered key/value pairs and finds the first
 * value of a key. parseForm splits on '&', then on the first '=' of each piece, and runs both
 * halves through decodeFormComponent; formValue scans the resulting list in order.
 */
#include "Form.h"

namespace sim {

namespace {

// Returns the value of one hex digit in either case, or -1 so that callers can reject a '%'
// escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string decodeFormComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // Two hex digits form one byte, e.g. "%4a" gives 4*16+10 = 74; adding 2 to i skips
            // both digits.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

FormFields parseForm(std::string_view text) {
    FormFields fields;
    size_t start = 0;
    // The <= makes empty input or a trailing '&' produce an empty piece, which is skipped. A piece
    // without '=' becomes a key with an empty value.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                fields.emplace_back(decodeFormComponent(piece), std::string());
            else
                fields.emplace_back(decodeFormComponent(piece.substr(0, eq)),
                                    decodeFormComponent(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

const std::string* formValue(const FormFields& fields, std::string_view key) {
    for (const auto& [k, v] : fields) {
        if (k == key)
            return &v;
    }
    return nullptr;
}

} // namespace sim
