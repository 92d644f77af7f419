#pragma once

#include <cstdint>
#include <string>

struct Fan;

// Small helpers shared by the protocol code and the screens.
namespace Util
{

// n in lowercase hexadecimal, left-padded with "0" to at least two characters (10 -> "0a", 300 -> "12c").
std::string intToHex(std::int64_t n);

// Name of the unit's current mode (an untranslated key), from Global's Fan or the given one.
std::string getModeName();
std::string getModeName(const Fan &fan);

// What the status menu and the screens show instead of the CPU temperature when there is no reading (an
// untranslated key): "无CPU温度读数", or "无CPU温度读数,全力制冷" while the automatic mode cools at full
// power for want of one; "" when the record has a reading.
constexpr const char *kNoCpuReadingText = "无CPU温度读数";
constexpr const char *kFullCoolingText = "无CPU温度读数,全力制冷";
std::string cpuNote(const Fan &fan);

// Firmware version text for the system information page, from Global's Fan or the given one.
std::string getVersion();
std::string getVersion(const Fan &fan);

// Shortest decimal text that reads back as the same double, never in exponent form; whole numbers keep one
// decimal ("7.0", "100000.0", "0.0001").
std::string doubleToText(double value);

} // namespace Util
