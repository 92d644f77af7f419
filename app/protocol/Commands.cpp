/*
 * Turns mode numbers and settings into the hex text of command frames, two digits per byte. Most
 * builders join literal pieces around the variable bytes, while the automatic frame is filled as
 * bytes first and then written out. Where a type, mode or difference can be refused, the caller
 * gets an empty optional and must check it before sending; the automatic frame clamps its values
 * instead.
 */
#include "app/protocol/Commands.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/unit/Algorithm.h"
#include "app/core/Util.h"

namespace
{

bool isModeType(int type)
{
    return type >= Commands::documentType && type <= Commands::expertType;
}

std::string familyHeader(int type, int operation)
{
    // The callers have already limited type to 1-3, so the first byte is 0x81 to 0x83.
    return Util::intToHex(0x80 + type) + "00" + Util::intToHex(operation);
}

} // namespace

std::string Commands::powerReadCommand()
{
    return "4e000101";
}

std::optional<std::string> Commands::algorithmReadCommand(int type)
{
    if (!isModeType(type)) {
        return std::nullopt;
    }
    return familyHeader(type, 0x00);
}

std::optional<std::string> Commands::algorithmWriteCommand(int type, const Algorithm &algorithm)
{
    if (!isModeType(type)) {
        return std::nullopt;
    }
    return familyHeader(type, 0x03) + algorithm.toHex();
}

std::optional<std::string> Commands::legacyModeCommand(int mode, int difference)
{
    if (!fitsByte(difference)) {
        return std::nullopt;
    }
    const std::string dd = Util::intToHex(difference);
    switch (mode) {
    case 0:
        return "400010500a00" + dd + "64323701025a04500600";
    case 1:
        return "410010500600" + dd + "64323701026404500600";
    case 2:
        return "420010320600" + dd + "64323701026404500600";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> Commands::modeDiffCommand(int type, int difference)
{
    if (!isModeType(type) || !fitsByte(difference)) {
        return std::nullopt;
    }
    return familyHeader(type, 0x02) + "01" + Util::intToHex(difference) + "02002a000002640000040030";
}

std::string Commands::autoModeCommand(int type, int value, int water, int fan)
{
    // The clamp must come before the narrowing cast, which keeps only the low eight bits: 300
    // becomes 255 here, not 44.
    const auto byte = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 0xff)); };
    // Zero-initialised, so the bytes not assigned below go out as 00.
    std::array<std::uint8_t, 20> frame{};
    frame[0] = 0x84;
    frame[2] = 0x02;
    frame[3] = byte(type);
    frame[4] = byte(value);
    frame[5] = 0x02;
    frame[7] = byte(water);
    frame[10] = 0x02;
    frame[12] = byte(fan);
    frame[15] = 0x04;
    frame[17] = 0x1e;

    static constexpr char digits[] = "0123456789abcdef";
    std::string text(frame.size() * 2, '0');
    // Byte i fills characters 2i and 2i + 1, high half first.
    for (std::size_t i = 0; i < frame.size(); ++i) {
        text[2 * i] = digits[frame[i] >> 4];
        text[2 * i + 1] = digits[frame[i] & 0x0f];
    }
    return text;
}

std::string Commands::standbyCommand()
{
    return "60000188";
}

std::string Commands::factoryResetCommand()
{
    return "a20001";
}
