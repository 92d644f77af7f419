#pragma once

#include <optional>
#include <string_view>

// The text read as a decimal integer: an optional sign and at least one digit, nothing else. No value for
// anything else (a point, blanks, an empty text, a number beyond int).
std::optional<int> readDecimalInteger(std::string_view text);
