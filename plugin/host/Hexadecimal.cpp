/*
 * Turns loosely written hexadecimal text into bytes in one pass from left to right.
 */
#include "plugin/host/Hexadecimal.h"

namespace
{

int digitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<std::vector<std::uint8_t>> hexadecimal(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = digitValue(text[i]);
        if (high < 0) {
            continue;
        }
        // The end of the text counts as a non-digit. In "1f 2", the first pair gives 0x1F, the
        // space is skipped, and the last digit gives 0x02 alone.
        const int low = i + 1 < text.size() ? digitValue(text[i + 1]) : -1;
        if (low < 0) {
            bytes.push_back(static_cast<std::uint8_t>(high));
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
            ++i;
        }
    }
    if (bytes.empty()) {
        return std::nullopt;
    }
    return bytes;
}
