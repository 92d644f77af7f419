#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Four-character codes: key names and data-type names packed into 32 bits, first character highest.
namespace FourCharCode
{

// The text must hold exactly four bytes; callers guarantee it.
constexpr std::uint32_t fromStaticString(std::string_view text)
{
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i)
        code = (code << 8) | static_cast<std::uint8_t>(i < text.size() ? text[i] : 0);
    return code;
}

inline std::uint32_t fromString(const std::string &text)
{
    return fromStaticString(text);
}

// Each byte becomes the character with that code point (0 to 255), encoded as UTF-8.
std::string toString(std::uint32_t code);

// Appends the character with code point byte (0 to 255), encoded as UTF-8.
void appendCharacter(std::string &text, std::uint8_t byte);

} // namespace FourCharCode

// The type of an SMC value: its four-character type name and its size in bytes.
struct DataType {
    std::uint32_t type = 0;
    std::uint32_t size = 0;

    friend constexpr bool operator==(const DataType &, const DataType &) = default;
};

namespace DataTypes
{
inline constexpr DataType FDS{FourCharCode::fromStaticString("{fds"), 16};
inline constexpr DataType Flag{FourCharCode::fromStaticString("flag"), 1};
inline constexpr DataType FPE2{FourCharCode::fromStaticString("fpe2"), 2};
inline constexpr DataType SP78{FourCharCode::fromStaticString("sp78"), 2};
inline constexpr DataType UInt8{FourCharCode::fromStaticString("ui8 "), 1};
inline constexpr DataType UInt32{FourCharCode::fromStaticString("ui32"), 4};
} // namespace DataTypes

struct SMCKey {
    std::uint32_t code = 0;
    DataType info;

    friend constexpr bool operator==(const SMCKey &, const SMCKey &) = default;
};
