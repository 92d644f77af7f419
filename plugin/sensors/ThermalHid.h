#pragma once

#include "plugin/sensors/HidEventSystem.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Readings of the HID event system's sensor groups: one value or name per matching service, in the
// system's order. Every call builds its own client; nothing is kept between calls.
namespace ThermalHid
{

inline constexpr std::int32_t kThermalUsagePage = 0xFF00;
inline constexpr std::int32_t kThermalUsage = 5;
inline constexpr std::int32_t kPowerUsagePage = 0xFF08;
inline constexpr std::int32_t kCurrentUsage = 2;
inline constexpr std::int32_t kVoltageUsage = 3;
inline constexpr std::int64_t kTemperatureEvent = 15;
inline constexpr std::int64_t kPowerEvent = 25;

inline constexpr std::int64_t eventField(std::int64_t eventType)
{
    return eventType << 16;
}

HidMatching matching(std::int32_t page, std::int32_t usage);
// A service without a current event contributes 0.0.
std::vector<double> getThermalValues(HidEventSystem &system, const HidMatching &matching);
std::vector<double> getPowerValues(HidEventSystem &system, const HidMatching &matching);
// "noname" for a service without a "Product" property.
std::vector<std::string> getProductNames(HidEventSystem &system, const HidMatching &matching);

std::vector<std::string> thermalArray(HidEventSystem &system);
std::vector<std::string> currentArray(HidEventSystem &system);
std::vector<std::string> voltageArray(HidEventSystem &system);
std::vector<double> returnThermalValues(HidEventSystem &system);
std::vector<double> returnCurrentValues(HidEventSystem &system);
std::vector<double> returnVoltageValues(HidEventSystem &system);

// One decimal, as "%0.1lf" prints it, whatever the process's numeric locale.
std::string formatOneDecimal(double value);

void dumpValues(const std::vector<double> &values, std::FILE *out = stdout);
void dumpNames(const std::vector<std::string> &names, std::FILE *out = stdout);

using Sleeper = std::function<void(std::chrono::microseconds)>;

// The console monitor: the thermal service names once, then a line of thermal values per round, a second
// apart. rounds < 0 runs until the process ends.
void main222(HidEventSystem &system, int rounds, const Sleeper &sleep, std::FILE *out = stdout);

} // namespace ThermalHid
