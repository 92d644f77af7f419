/*
 * Reads NVIDIA GPU temperatures through a library loaded at run time, while using sysfs alone to
 * decide whether the library may be touched. read() finds the GPUs, gives up if one sleeps,
 * repeats the last sample while it is recent enough, and otherwise calls sample(), which loads the
 * library and opens a session when needed. The loaded library and the open session are separate
 * states: closeSession() ends the session but keeps the library loaded for the next sample.
 */
#include "plugin/hwmon/NvmlGpuTemperature.h"

#include "plugin/host/SystemLog.h"
#include "plugin/hwmon/SysfsFiles.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <charconv>

namespace fs = std::filesystem;
using SysfsFiles::readLine;

namespace
{

// The few entry points of the management library used here, as the library exports them. A return of
// 0 is success; temperature sensor 0 is the GPU die.
using NvmlDevice = void *;
using InitFn = int (*)();
using ShutdownFn = int (*)();
using CountFn = int (*)(unsigned int *);
using HandleFn = int (*)(unsigned int, NvmlDevice *);
using TemperatureFn = int (*)(NvmlDevice, int, unsigned int *);
constexpr int kSuccess = 0;
constexpr int kGpuDieSensor = 0;

constexpr std::string_view kNvidiaVendor = "0x10de";

// A steady clock keeps changes to the system time from stretching or cutting short the sampling
// period.
std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Owns the dlopen handle and the entry points found in it, which are valid only while the handle
// is open. The destructor does not end a session; that must happen before it runs.
struct NvmlGpuTemperature::Library {
    void *handle = nullptr;
    InitFn init = nullptr;
    ShutdownFn shutdown = nullptr;
    CountFn count = nullptr;
    HandleFn handleByIndex = nullptr;
    TemperatureFn temperature = nullptr;

    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
};

NvmlGpuTemperature::NvmlGpuTemperature(fs::path sysfsRoot, std::string library, Clock clock)
    : m_root(std::move(sysfsRoot)), m_libraryName(std::move(library)),
      m_clock(clock ? std::move(clock) : Clock(steadyMs))
{
}

// This body runs before the members are destroyed, so the session is shut down while the library's
// code is still loaded.
NvmlGpuTemperature::~NvmlGpuTemperature()
{
    closeSession();
}

std::vector<NvmlGpuTemperature::Gpu> NvmlGpuTemperature::findGpus() const
{
    std::vector<Gpu> gpus;
    std::error_code ec;
    std::vector<fs::path> devices;
    for (fs::directory_iterator it(m_root / "bus" / "pci" / "devices", ec), end; !ec && it != end;
         it.increment(ec))
        devices.push_back(it->path());
    std::sort(devices.begin(), devices.end());
    for (const fs::path &dir : devices) {
        // An unreadable vendor file gives nullopt, which compares unequal, so the device is
        // skipped.
        if (readLine(dir / "vendor") != kNvidiaVendor)
            continue;
        // Display controllers only (class 0x03xxxx): the audio and USB functions of a card are not GPUs.
        const auto pciClass = readLine(dir / "class");
        if (!pciClass || !pciClass->starts_with("0x03"))
            continue;
        std::error_code linkError;
        // The link's target ends in the name of the bound driver; a card without a driver has no
        // link and is skipped, as is one bound to another driver.
        const fs::path driver = fs::read_symlink(dir / "driver", linkError);
        if (linkError || driver.filename() != "nvidia")
            continue;
        Gpu gpu{dir};
        // If the file is missing or holds anything else, the GPU counts as never sleeping and is
        // sampled on every read.
        gpu.maySleep = readLine(dir / "power" / "control") == std::optional<std::string>("auto");
        if (const auto delay = readLine(dir / "power" / "autosuspend_delay_ms")) {
            std::int64_t value = 0;
            const auto [ptr, error] = std::from_chars(delay->data(), delay->data() + delay->size(), value);
            // The whole text must be one positive number; otherwise the delay stays 0 and the
            // minimum sampling period applies.
            if (error == std::errc() && ptr == delay->data() + delay->size() && value > 0)
                gpu.autosuspendDelayMs = value;
        }
        gpus.push_back(std::move(gpu));
    }
    return gpus;
}

// Tries only once in the object's life: a failure is remembered, so it is logged once and later
// samples return early.
bool NvmlGpuTemperature::loadLibrary()
{
    if (m_library)
        return true;
    if (m_libraryFailed)
        return false;
    auto library = std::make_unique<Library>();
    library->handle = dlopen(m_libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library->handle) {
        library->init = reinterpret_cast<InitFn>(dlsym(library->handle, "nvmlInit_v2"));
        library->shutdown = reinterpret_cast<ShutdownFn>(dlsym(library->handle, "nvmlShutdown"));
        library->count = reinterpret_cast<CountFn>(dlsym(library->handle, "nvmlDeviceGetCount_v2"));
        library->handleByIndex = reinterpret_cast<HandleFn>(dlsym(library->handle, "nvmlDeviceGetHandleByIndex_v2"));
        library->temperature = reinterpret_cast<TemperatureFn>(dlsym(library->handle, "nvmlDeviceGetTemperature"));
    }
    if (!library->handle || !library->init || !library->shutdown || !library->count || !library->handleByIndex
        || !library->temperature) {
        // The message is fetched before the local Library is destroyed, whose dlclose could
        // replace it. It may be null, hence the fallback text.
        const char *error = dlerror();
        SystemLog::write("NVIDIA GPU without its management library, its temperature is not read: "
                         + std::string(error ? error : m_libraryName + " lacks an entry point"));
        m_libraryFailed = true;
        return false;
    }
    m_library = std::move(library);
    return true;
}

void NvmlGpuTemperature::closeSession()
{
    if (m_sessionOpen && m_library)
        m_library->shutdown();
    m_sessionOpen = false;
}

// Returns 0, meaning no waiting, when no GPU may sleep; otherwise the longest need among them. A
// delay of 5000 ms gives 7000, so the minimum of 15000 wins; a delay of 20000 gives 22000.
std::int64_t NvmlGpuTemperature::samplePeriodMs() const
{
    std::int64_t period = 0;
    for (const Gpu &gpu : m_gpus) {
        if (gpu.maySleep)
            period = std::max({period, kMinSamplePeriodMs, gpu.autosuspendDelayMs + 2000});
    }
    return period;
}

std::optional<double> NvmlGpuTemperature::sample()
{
    if (!loadLibrary())
        return std::nullopt;
    if (!m_sessionOpen) {
        // A failed start leaves the session marked closed, so the next sample tries again.
        if (m_library->init() != kSuccess)
            return std::nullopt;
        m_sessionOpen = true;
    }
    std::optional<double> hottest;
    unsigned int count = 0;
    if (m_library->count(&count) == kSuccess) {
        for (unsigned int i = 0; i < count; ++i) {
            NvmlDevice device = nullptr;
            unsigned int celsius = 0;
            // The handle is used only after its lookup succeeded, and a GPU that fails either call
            // is skipped without losing the others.
            if (m_library->handleByIndex(i, &device) != kSuccess
                || m_library->temperature(device, kGpuDieSensor, &celsius) != kSuccess)
                continue;
            const double value = celsius;
            if (SysfsFiles::plausibleCelsius(value) && (!hottest || value > *hottest))
                hottest = value;
        }
    }
    return hottest;
}

std::optional<double> NvmlGpuTemperature::read()
{
    if (!m_searched || (m_gpus.empty() && ++m_readsSinceSearch >= kRescanEvery)) {
        m_gpus = findGpus();
        m_searched = true;
        m_readsSinceSearch = 0;
    }
    if (m_gpus.empty()) {
        closeSession();
        return std::nullopt;
    }
    const bool anyAsleep = std::any_of(m_gpus.begin(), m_gpus.end(), [](const Gpu &gpu) {
        return SysfsFiles::runtimeSuspended(gpu.pciDir / "power" / "runtime_status");
    });
    // One sleeping GPU silences all of them, because the session is shared. Forgetting the sample
    // time as well lets the first read after waking take a fresh sample.
    if (anyAsleep) {
        closeSession();
        m_lastSample.reset();
        m_lastSampleAt.reset();
        return std::nullopt;
    }

    const std::int64_t period = samplePeriodMs();
    const std::int64_t now = m_clock();
    // With a period of 15000 and a sample at 100000, reads up to 114999 repeat it and 115000
    // samples anew. A failed sample is held just as long.
    if (period > 0 && m_lastSampleAt && now - *m_lastSampleAt < period)
        return m_lastSample;

    m_lastSample = sample();
    m_lastSampleAt = now;
    // A GPU that may sleep must be left alone between samples, so nothing of the library stays open.
    if (period > 0)
        closeSession();
    return m_lastSample;
}
