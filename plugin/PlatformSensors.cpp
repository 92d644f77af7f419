#include "plugin/PlatformSensors.h"

#include "plugin/sensors/CpuTemper.h"
#include "plugin/hwmon/HwmonCpuTemperature.h"

namespace PlatformSensors
{

std::unique_ptr<CpuTemperatureSource> cpuTemperatureSource(const std::string &brand)
{
#if defined(__linux__)
    (void)brand;
    return std::make_unique<HwmonCpuTemperature>("/sys");
#else
    // Hosts without an SMC or HID driver of their own: the brand dispatch over the absent drivers reads 0.
    static AbsentHidEventSystem hid;
    return std::make_unique<CpuTemper>(brand, SMCKit::shared(), hid);
#endif
}

void openSmcAtRegistration(const std::string &brand)
{
    openSmcIfIntel(brand, SMCKit::shared());
}

} // namespace PlatformSensors
