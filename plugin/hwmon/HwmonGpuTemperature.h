#pragma once

#include "plugin/host/GpuTemperatureSource.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// GPU temperatures the kernel's own drivers publish in hwmon: amdgpu ("edge", "junction"), radeon and
// nouveau (their first input), Intel's xe and i915 where they report one ("pkg" or an unlabelled input).
// With several GPUs the hottest counts.
//
// A GPU whose runtime power state is suspended is skipped without touching its sensors: reading a
// sleeping discrete GPU's hwmon files can power it up, which would cost a laptop its battery for a
// reading nobody needs while the GPU does no work.
//
// The devices found are remembered, so a read opens a few small files; the tree is searched again when
// none of them answers, and, while none exists, every kRescanEvery reads (a driver loaded later or an
// external GPU plugged in is found without searching on every tick).
class HwmonGpuTemperature : public GpuTemperatureSource
{
public:
    static constexpr int kRescanEvery = 20;

    explicit HwmonGpuTemperature(std::filesystem::path sysfsRoot = "/sys");

    std::optional<double> read() override;

    // One GPU: its hwmon folder, the inputs that count, and the PCI device's runtime power state file.
    struct Device {
        std::string name;
        std::vector<std::filesystem::path> inputs;
        std::filesystem::path runtimeStatus;
    };

    // What the last search found (for the log and the tests).
    const std::vector<Device> &devices() const { return m_devices; }

private:
    std::vector<Device> findDevices() const;
    // nullopt when the device sleeps or none of its inputs reads; `asleep` tells the two apart.
    std::optional<double> readDevice(const Device &device, bool &asleep) const;

    std::filesystem::path m_root;
    std::vector<Device> m_devices;
    bool m_searched = false;
    int m_readsSinceSearch = 0;
};
