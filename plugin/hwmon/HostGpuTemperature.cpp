/*
 * Both readers are called on every read, even when the first one answers, so each keeps its own
 * search and sampling state current; either may be missing.
 */
#include "plugin/hwmon/HostGpuTemperature.h"

#include <algorithm>

HostGpuTemperature::HostGpuTemperature(std::filesystem::path sysfsRoot, std::string nvmlLibrary,
                                       NvmlGpuTemperature::Clock clock)
    : m_hwmon(sysfsRoot), m_nvml(sysfsRoot, std::move(nvmlLibrary), std::move(clock))
{
}

std::optional<double> HostGpuTemperature::read()
{
    const auto kernel = m_hwmon.read();
    const auto nvidia = m_nvml.read();
    if (kernel && nvidia)
        return std::max(*kernel, *nvidia);
    return kernel ? kernel : nvidia;
}
