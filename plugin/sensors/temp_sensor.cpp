#include "temp_sensor.h"

#include "plugin/sensors/ThermalHid.h"

std::string temp_sensor::GetCPUTemper(HidEventSystem &system, std::FILE *out)
{
    const std::vector<double> values = ThermalHid::getThermalValues(
        system, ThermalHid::matching(ThermalHid::kThermalUsagePage, ThermalHid::kThermalUsage));
    // The first service in the system's order is the CPU die; no maximum or average is taken.
    if (values.empty())
        return {};
    const std::string text = ThermalHid::formatOneDecimal(values.front());
    if (out)
        std::fprintf(out, "%s, ", text.c_str());
    return text;
}
