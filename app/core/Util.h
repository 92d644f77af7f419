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

// Firmware version text for the system information page, from Global's Fan or the given one.
std::string getVersion();
std::string getVersion(const Fan &fan);

// Shortest decimal text that reads back as the same double, never in exponent form; whole numbers keep one
// decimal ("7.0", "100000.0", "0.0001").
std::string doubleToText(double value);

} // namespace Util
