#pragma once

#include "plugin/host/CpuTemperatureSource.h"

#include <memory>
#include <string>

// What the plug-in uses on the host it was built for.
namespace PlatformSensors
{

// The "cpuTemper" source. On Linux the kernel's hwmon tree under /sys; the brand text is not needed there,
// since the hwmon drivers themselves tell Intel, AMD and ARM apart.
std::unique_ptr<CpuTemperatureSource> cpuTemperatureSource(const std::string &brand);

// The registration step for the SMC: opens the process-wide SMC connection on an "Intel" brand.
void openSmcAtRegistration(const std::string &brand);

} // namespace PlatformSensors
