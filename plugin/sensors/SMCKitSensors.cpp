// The catalogue, fan, battery, optical-drive and clock operations of SMCKit.
#include "SMCKit.h"

#include <algorithm>
#include <string>

namespace
{

// Space and tab are the whole set, so fanName leaves any other character at the ends of a name in
// place.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// The loop follows the catalogue map, so sensors come out in ascending order of key code; a key
// that isKeyFound denies is left out.
std::vector<TemperatureSensor> SMCKit::allKnownTemperatureSensors()
{
    std::vector<TemperatureSensor> found;
    for (const auto &[code, sensor] : TemperatureSensors::all()) {
        if (isKeyFound(code))
            found.push_back(sensor);
    }
    return found;
}

std::vector<TemperatureSensor> SMCKit::allUnknownTemperatureSensors()
{
    std::vector<TemperatureSensor> unknown;
    for (const SMCKey &key : allKeys()) {
        const std::string text = FourCharCode::toString(key.code);
        // All three tests must hold: a capital T, type sp78 and a code outside the catalogue. An
        // sp78 key "TC1C" is therefore listed as "Unknown - TC1C".
        if (text.starts_with('T') && key.info == DataTypes::SP78 &&
            !TemperatureSensors::all().contains(key.code))
            unknown.push_back({"Unknown - " + text, key.code});
    }
    return unknown;
}

std::uint32_t SMCKit::fanKey(int id, const char *suffix) const
{
    // Appended piece by piece: GCC 12 sees an overlap in `"F" + std::string&&` that is not there (-Wrestrict).
    std::string text = "F";
    // Id 0 with suffix "Mn" gives "F0Mn". The range check waits until the text is complete so that
    // the error can carry it.
    text += std::to_string(id);
    text += suffix;
    // A key is four characters: an index past 9 would silently name some other key.
    if (id < 0 || id > 9)
        throw SMCError::keyNotFound(text);
    return FourCharCode::fromString(text);
}

int SMCKit::fanCount()
{
    return readData({FourCharCode::fromStaticString("FNum"), DataTypes::UInt8})[0];
}

std::string SMCKit::fanName(int id)
{
    const SMCBytes data = readData({fanKey(id, "ID"), DataTypes::FDS});
    std::string name;
    for (std::size_t i = 4; i < 16; ++i)
        FourCharCode::appendCharacter(name, data[i]);
    const auto first = std::find_if_not(name.begin(), name.end(), isBlank);
    // base() turns the reverse iterator into the position just past the last non-blank. For an
    // all-blank name first is the end and last the beginning, so the comparison below yields an
    // empty string instead of building one from an invalid range.
    const auto last = std::find_if_not(name.rbegin(), name.rend(), isBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

int SMCKit::fanMinSpeed(int id)
{
    const SMCBytes data = readData({fanKey(id, "Mn"), DataTypes::FPE2});
    return fromFPE2(data[0], data[1]);
}

int SMCKit::fanMaxSpeed(int id)
{
    const SMCBytes data = readData({fanKey(id, "Mx"), DataTypes::FPE2});
    return fromFPE2(data[0], data[1]);
}

int SMCKit::fanCurrentSpeed(int id)
{
    const SMCBytes data = readData({fanKey(id, "Ac"), DataTypes::FPE2});
    return fromFPE2(data[0], data[1]);
}

SmcFan SMCKit::fan(int id)
{
    SmcFan fan;
    fan.id = id;
    fan.name = fanName(id);
    fan.minSpeed = fanMinSpeed(id);
    fan.maxSpeed = fanMaxSpeed(id);
    return fan;
}

std::vector<SmcFan> SMCKit::allFans()
{
    // An error for one fan leaves the loop and drops the fans already read. A count above 10 ends
    // that way, because fanKey rejects id 10.
    const int count = fanCount();
    std::vector<SmcFan> fans;
    for (int id = 0; id < count; ++id)
        fans.push_back(fan(id));
    return fans;
}

void SMCKit::fanSetMinSpeed(int id, int speed)
{
    // The limit comes from the fan itself and is checked before anything is written, so a rejected
    // speed leaves the stored minimum alone.
    const int maxSpeed = fanMaxSpeed(id);
    if (speed < 1 || speed > maxSpeed)
        throw SMCError::unsafeFanSpeed();
    const auto fpe2 = toFPE2(speed);
    SMCBytes data{};
    data[0] = fpe2[0];
    data[1] = fpe2[1];
    writeData({fanKey(id, "Mn"), DataTypes::FPE2}, data);
}

batteryInfo SMCKit::batteryInformation()
{
    batteryInfo info;
    info.batteryCount = readData({FourCharCode::fromStaticString("BNum"), DataTypes::UInt8})[0];
    info.isBatteryPowered = readData({FourCharCode::fromStaticString("BATP"), DataTypes::Flag})[0] == 1;
    const std::uint8_t state = readData({FourCharCode::fromStaticString("BSIn"), DataTypes::UInt8})[0];
    // One byte carries three independent bits: 0x42 means AC present and battery OK, but not
    // charging.
    info.isCharging = state & 0x01;
    info.isACPresent = state & 0x02;
    info.isBatteryOk = state & 0x40;
    return info;
}

bool SMCKit::isOpticalDiskDriveFull()
{
    return readData({FourCharCode::fromStaticString("MSDI"), DataTypes::Flag})[0] == 1;
}

clockInfo SMCKit::getSMCClockTimeInSeconds()
{
    const SMCBytes data = readData({FourCharCode::fromStaticString("CLKT"), DataTypes::UInt32});
    // The first byte is the highest: 00 01 51 80 gives 86400. Widening each byte before its shift
    // keeps a large first byte out of the sign bit of int.
    return {std::uint32_t{data[0]} << 24 | std::uint32_t{data[1]} << 16 | std::uint32_t{data[2]} << 8 |
            data[3]};
}
