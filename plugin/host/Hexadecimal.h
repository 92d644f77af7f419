#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The bytes a command text spells: hexadecimal digits pair up from the left within each run of digits, a run
// of odd length ends in a byte of its last digit alone, any other character is skipped and ends a pair, and
// letter case does not matter ("a0 01 FF" and "a001ff" give the same three bytes, "abc" gives AB 0C).
// nullopt when the text holds no hexadecimal digit.
std::optional<std::vector<std::uint8_t>> hexadecimal(std::string_view text);
