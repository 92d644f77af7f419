/*
 * Reads temperatures, currents and voltages from the HID services of an event system that the
 * caller supplies. A matching of usage page and usage picks the services, and the event type picks
 * which reading is taken from them. Names and values come from separate passes over the services,
 * so pairing them by position relies on both passes seeing the same services in the same order.
 * main222 ties these together into a repeating text display.
 */
#include "ThermalHid.h"

#include <charconv>

namespace ThermalHid
{

namespace
{

std::vector<double> valuesOf(HidEventSystem &system, const HidMatching &matching, std::int64_t eventType)
{
    std::vector<double> values;
    // A service without a reading contributes 0.0 instead of being skipped, so the list keeps one
    // entry per service and later positions do not shift.
    for (const auto &service : system.copyServices(matching))
        values.push_back(service->eventFloatValue(eventType, eventField(eventType)).value_or(0.0));
    return values;
}

} // namespace

HidMatching matching(std::int32_t page, std::int32_t usage)
{
    return HidMatching{page, usage};
}

std::vector<double> getThermalValues(HidEventSystem &system, const HidMatching &matching)
{
    return valuesOf(system, matching, kTemperatureEvent);
}

// Currents and voltages both arrive as power events; the usage in the matching is what tells them
// apart.
std::vector<double> getPowerValues(HidEventSystem &system, const HidMatching &matching)
{
    return valuesOf(system, matching, kPowerEvent);
}

std::vector<std::string> getProductNames(HidEventSystem &system, const HidMatching &matching)
{
    std::vector<std::string> names;
    // An unnamed service still takes its place as "noname", for the same reason valuesOf fills in
    // 0.0.
    for (const auto &service : system.copyServices(matching))
        names.push_back(service->product().value_or("noname"));
    return names;
}

std::vector<std::string> thermalArray(HidEventSystem &system)
{
    return getProductNames(system, matching(kThermalUsagePage, kThermalUsage));
}

std::vector<std::string> currentArray(HidEventSystem &system)
{
    return getProductNames(system, matching(kPowerUsagePage, kCurrentUsage));
}

std::vector<std::string> voltageArray(HidEventSystem &system)
{
    return getProductNames(system, matching(kPowerUsagePage, kVoltageUsage));
}

std::vector<double> returnThermalValues(HidEventSystem &system)
{
    return getThermalValues(system, matching(kThermalUsagePage, kThermalUsage));
}

std::vector<double> returnCurrentValues(HidEventSystem &system)
{
    return getPowerValues(system, matching(kPowerUsagePage, kCurrentUsage));
}

std::vector<double> returnVoltageValues(HidEventSystem &system)
{
    return getPowerValues(system, matching(kPowerUsagePage, kVoltageUsage));
}

std::string formatOneDecimal(double value)
{
    char buffer[64];
    // to_chars ignores the locale, so the decimal mark is a point everywhere. It writes no
    // terminating zero, hence the string is built up to end. 41.96 gives "42.0".
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    // Reached when the text does not fit in 64 characters, as with 1e70; the result is then empty.
    if (error != std::errc())
        return {};
    return std::string(buffer, end);
}

// The separator follows the last value too, and a value that could not be formatted leaves just
// its separator.
void dumpValues(const std::vector<double> &values, std::FILE *out)
{
    for (double value : values)
        std::fprintf(out, "%s, ", formatOneDecimal(value).c_str());
}

void dumpNames(const std::vector<std::string> &names, std::FILE *out)
{
    for (const std::string &name : names)
        std::fprintf(out, "%s, ", name.c_str());
}

// Prints the names once and then one line of temperatures per round. A negative rounds runs
// without end; zero prints the names alone.
void main222(HidEventSystem &system, int rounds, const Sleeper &sleep, std::FILE *out)
{
    dumpNames(thermalArray(system), out);
    std::fputc('\n', out);
    // Flushing after each line makes it appear at once even when the output is a pipe or a file.
    std::fflush(out);
    for (int round = 0; rounds < 0 || round < rounds; ++round) {
        // Current and voltage are read as the monitor always has, though only temperatures are shown.
        returnCurrentValues(system);
        returnVoltageValues(system);
        dumpValues(returnThermalValues(system), out);
        std::fputc('\n', out);
        std::fflush(out);
        // Waits one second between rounds but not after the last: three rounds sleep twice.
        if (rounds < 0 || round + 1 < rounds)
            sleep(std::chrono::microseconds(1000000));
    }
}

} // namespace ThermalHid
