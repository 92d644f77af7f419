#pragma once

#include "plugin/host/CpuTemperatureSource.h"

#include <filesystem>
#include <optional>

// The CPU temperature of a Linux host, from the kernel's sysfs: the package sensor of the CPU's hwmon
// driver (coretemp "Package id 0", k10temp or zenpower "Tdie"/"Tctl", cpu_thermal), else the CPU's
// thermal zone. The tree is searched on every read, so a driver loaded later or renumbered is found.
class HwmonCpuTemperature : public CpuTemperatureSource
{
public:
    explicit HwmonCpuTemperature(std::filesystem::path sysfsRoot = "/sys");

    // Degrees Celsius; 0 when no CPU sensor can be read.
    double readCelsius() override;

    // The reading, or nullopt when no CPU sensor can be read.
    std::optional<double> read() const;

private:
    std::optional<double> readHwmon() const;
    std::optional<double> readThermalZones() const;

    std::filesystem::path m_root;
};
