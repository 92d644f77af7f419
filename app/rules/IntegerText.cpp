/*
 * Trims spaces and tabs, then reads what is left as an int.
 */
#include "app/rules/IntegerText.h"

#include <charconv>

std::optional<int> IntegerText::parse(std::string_view text, bool emptyIsZero)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    // Checked before the plus sign goes, so blanks alone can give 0 but a lone "+" cannot.
    if (text.empty())
        return emptyIsZero ? std::optional<int>(0) : std::nullopt;
    // from_chars accepts a leading minus but no plus.
    if (text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first non-digit, so "12a" is caught by the end position alone.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}
