#pragma once

#include "plugin/host/CpuTemperatureSource.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The CPU temperature of a Linux host, from the kernel's sysfs: the package sensor of the CPU's hwmon
// driver (coretemp "Package id 0" or the package's thermal zone, else its hottest core; k10temp or
// zenpower "Tdie"/"Tctl", else an unlabelled k10temp's first input; ARM and laptop drivers), else the CPU's
// thermal zone. A reading at or below 0 °C or above 150 °C says nothing about a running CPU and the next
// source is tried.
//
// The source found is remembered, so a tick reads one small file; the tree is searched again when that
// source stops answering, and, while no source exists, every kRescanEvery reads (a driver loaded later is
// found without searching the tree on every tick). One system log line when no source is found and one
// when the source changes, never one per reading.
class HwmonCpuTemperature : public CpuTemperatureSource
{
public:
    static constexpr int kRescanEvery = 20;

    explicit HwmonCpuTemperature(std::filesystem::path sysfsRoot = "/sys");

    // Degrees Celsius; 0 when no CPU sensor can be read.
    double readCelsius() override;

    // The reading, or nullopt when no CPU sensor can be read.
    std::optional<double> read();

    // Where the last reading came from (for instance "coretemp Package id 0"); empty when none.
    const std::string &sourceName() const { return m_sourceName; }

    // One place a CPU temperature can be read: the hottest of its inputs (one input for most).
    struct Source {
        std::string name;
        std::vector<std::filesystem::path> inputs;
    };

private:
    std::optional<double> readSource(const Source &source) const;
    std::vector<Source> findSources() const;

    std::filesystem::path m_root;
    std::optional<Source> m_source;
    std::string m_sourceName;
    int m_readsSinceSearch = 0;
    bool m_reportedNone = false;
};
