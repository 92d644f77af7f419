#pragma once

#include "plugin/host/GpuTemperatureSource.h"
#include "plugin/hwmon/HwmonGpuTemperature.h"
#include "plugin/hwmon/NvmlGpuTemperature.h"

#include <filesystem>
#include <optional>
#include <string>

// The GPU temperature of a Linux host: the hottest of the GPUs the kernel's drivers publish in hwmon and
// those NVIDIA's own driver reports through its management library.
class HostGpuTemperature : public GpuTemperatureSource
{
public:
    explicit HostGpuTemperature(std::filesystem::path sysfsRoot = "/sys",
                                std::string nvmlLibrary = NvmlGpuTemperature::kLibrary,
                                NvmlGpuTemperature::Clock clock = {});

    std::optional<double> read() override;

private:
    HwmonGpuTemperature m_hwmon;
    NvmlGpuTemperature m_nvml;
};
