/*
 * Produces one Celsius figure from whichever sensor source the brand text selects, and turns SMC
 * failures into log lines instead of letting them reach the caller. readCelsius never opens the
 * SMC connection itself, so on an Intel brand openSmcIfIntel has to run first on the same SMCKit.
 */
#include "CpuTemper.h"

#include "plugin/host/SystemLog.h"
#include "plugin/sensors/temp_sensor.h"

#include <charconv>
#include <cmath>

namespace
{

// The whole text must be a number; anything else (including an empty text) is no reading.
double parseReading(const std::string &text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end check rejects trailing
    // text: "45.5 C" yields 0, not 45.5. It also accepts "inf" and "nan", which isfinite turns
    // away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return 0;
    return value;
}

} // namespace

CpuTemper::CpuTemper(std::string brand, SMCKit &smc, HidEventSystem &hid, std::FILE *hidEcho)
    : m_brand(std::move(brand)), m_smc(smc), m_hid(hid), m_hidEcho(hidEcho)
{
}

double CpuTemper::readCelsius()
{
    double value = 0;
    if (m_brand.find("Intel") != std::string::npos) {
        try {
            value = m_smc.temperature(TemperatureSensors::CPU_0_DIE.code, TemperatureUnit::celsius);
        } catch (const SMCError &error) {
            SystemLog::write("get cpu temper error " + error.description());
        }
    }
    if (m_brand.find("Apple") != std::string::npos)
        value = parseReading(temp_sensor::GetCPUTemper(m_hid, m_hidEcho));
    return value;
}

void openSmcIfIntel(const std::string &brand, SMCKit &smc)
{
    if (brand.find("Intel") == std::string::npos)
        return;
    try {
        smc.open();
    } catch (const SMCError &error) {
        SystemLog::write("SMC open error " + error.description());
    }
}
