/*
 * Formats numbers and picks display texts from the unit's record. The overloads without an
 * argument pass Global's Fan to the ones that take a record. Number texts are built with
 * std::to_chars, so the locale does not affect them.
 */
#include "app/core/Util.h"

#include <array>
#include <charconv>
#include <cmath>

#include "app/unit/Fan.h"
#include "app/core/Global.h"
#include "app/unit/Modes.h"
#include "app/unit/UnitGeneration.h"

std::string Util::intToHex(std::int64_t n)
{
    const bool negative = n < 0;
    // Magnitude as unsigned so that the most negative value does not overflow.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    // Sixteen hexadecimal digits hold any 64-bit magnitude, so to_chars cannot run out of room and
    // its error code is ignored.
    std::array<char, 17> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, 16);
    (void)ec;
    std::string digits(buffer.data(), end);
    std::string text = negative ? "-" + digits : digits;
    // The sign counts towards the two characters, so only 0 to 15 are padded: 5 gives "05", while
    // -5 stays "-5".
    if (text.size() < 2)
        text.insert(0, 2 - text.size(), '0');
    return text;
}

std::string Util::getModeName()
{
    return getModeName(Global::instance().fan);
}

std::string Util::getModeName(const Fan &fan)
{
    static constexpr const char *kNotConnected = "设备未连接";
    // mode only tells here whether a unit is connected; the name is looked up by lastMode, which
    // is checked against the size of the table for the unit's protocol.
    if (fan.mode == -1)
        return kNotConnected;
    if (!speaksNewProtocol(fan)) {
        constexpr const auto &kLegacy = unit::kOldProtocolModeNames;
        if (fan.lastMode >= 0 && fan.lastMode < static_cast<int>(kLegacy.size()))
            return kLegacy[static_cast<std::size_t>(fan.lastMode)];
        return kNotConnected;
    }
    constexpr const auto &kNames = unit::kNewProtocolModeNames;
    if (fan.lastMode >= 0 && fan.lastMode < static_cast<int>(kNames.size()))
        return kNames[static_cast<std::size_t>(fan.lastMode)];
    // A mode this application does not know yet: say nothing more specific than "not connected".
    return kNames[0];
}

std::string Util::cpuNote(const Fan &fan)
{
    if (fan.cpuTemp)
        return {};
    return fan.fullCooling ? kFullCoolingText : kNoCpuReadingText;
}

std::string Util::getVersion()
{
    return getVersion(Global::instance().fan);
}

std::string Util::getVersion(const Fan &fan)
{
    auto text = [](const std::optional<double> &value) {
        return value ? doubleToText(*value) : std::string();
    };
    // The unit's version decides which firmware number applies. A chosen field without a value
    // gives an empty text; a version with no field at all gives "1.0".
    switch (unit::firmwareField(fan.version)) {
    case unit::FirmwareField::First:
        return text(fan.firmwareVersion1);
    case unit::FirmwareField::Second:
        return text(fan.firmwareVersion2);
    case unit::FirmwareField::None:
        break;
    }
    return "1.0";
}

std::string Util::doubleToText(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    // Fixed notation with the fewest digits that read back as the same double; never an exponent. The
    // longest such text (the smallest subnormal) has 326 characters.
    std::array<char, 400> buffer{};
    auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    (void)ec;
    std::string text(buffer.data(), end);
    // to_chars writes whole numbers without a point: 7 comes out as "7" and becomes "7.0", while
    // 0.5 stays as it is.
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}
