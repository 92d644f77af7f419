/*
 * Unpacks 32-bit codes into text, top byte first: 0x54433046 gives "TC0F".
 */
#include "DataType.h"

namespace FourCharCode
{

void appendCharacter(std::string &text, std::uint8_t byte)
{
    if (byte < 0x80) {
        text.push_back(static_cast<char>(byte));
    } else {
        // Two-byte form, top two bits first: 0xE9 becomes 0xC3 0xA9.
        text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
}

std::string toString(std::uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        appendCharacter(text, static_cast<std::uint8_t>((code >> shift) & 0xFF));
    return text;
}

} // namespace FourCharCode
