#pragma once

#include "plugin/host/GpuTemperatureSource.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The temperature of GPUs driven by NVIDIA's own driver, which publishes none in hwmon: read through the
// driver's management library, loaded at run time when it is installed and never needed to build or run.
//
// The library is loaded only when the PCI bus has an NVIDIA display device bound to that driver. A GPU
// that sleeps is never woken: while any of them is runtime-suspended the library is not asked at all,
// and since every query of the library keeps a GPU awake for a while, a GPU that may sleep (runtime
// power management on) is sampled only once per sampling period, longer than the time it needs to fall
// asleep, with the library shut down between samples. A GPU that never sleeps is read on every call.
class NvmlGpuTemperature : public GpuTemperatureSource
{
public:
    using Clock = std::function<std::int64_t()>; // milliseconds, monotonic

    static constexpr const char *kLibrary = "libnvidia-ml.so.1";
    // The PCI bus is searched again after this many reads while it has no NVIDIA GPU.
    static constexpr int kRescanEvery = 40;
    // The least time between two samples of a GPU that may sleep; longer when its autosuspend delay is.
    static constexpr std::int64_t kMinSamplePeriodMs = 15000;

    explicit NvmlGpuTemperature(std::filesystem::path sysfsRoot = "/sys", std::string library = kLibrary,
                                Clock clock = {});
    ~NvmlGpuTemperature() override;
    NvmlGpuTemperature(const NvmlGpuTemperature &) = delete;
    NvmlGpuTemperature &operator=(const NvmlGpuTemperature &) = delete;

    std::optional<double> read() override;

    // One NVIDIA display device: its PCI folder, whether it may sleep, and its autosuspend delay.
    struct Gpu {
        std::filesystem::path pciDir;
        bool maySleep = false;
        std::int64_t autosuspendDelayMs = 0;
    };

    const std::vector<Gpu> &gpus() const { return m_gpus; }

private:
    struct Library;

    std::vector<Gpu> findGpus() const;
    bool loadLibrary();
    std::optional<double> sample();
    std::int64_t samplePeriodMs() const;
    void closeSession();

    std::filesystem::path m_root;
    std::string m_libraryName;
    Clock m_clock;
    std::unique_ptr<Library> m_library;
    bool m_libraryFailed = false;
    bool m_sessionOpen = false;
    std::vector<Gpu> m_gpus;
    bool m_searched = false;
    int m_readsSinceSearch = 0;
    std::optional<double> m_lastSample;
    std::optional<std::int64_t> m_lastSampleAt;
};
