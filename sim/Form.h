#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

// Decoded key/value pairs in the order they arrived; duplicates are kept.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: '+' is a space, %XX a byte (either case);
// a '%' not followed by two hex digits is kept as it is.
std::string decodeFormComponent(std::string_view text);
FormFields parseForm(std::string_view text);

// The first value of key, or nullptr when the key is absent.
const std::string* formValue(const FormFields& fields, std::string_view key);

} // namespace sim
