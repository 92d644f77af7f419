/*
 * Searches hwmon for the folders of known GPU drivers, remembers which of their inputs count, and
 * returns the hottest plausible reading. read() decides when to search: it replaces m_devices with
 * what findDevices() returns, then asks readDevice() for each GPU in turn. Nothing is searched
 * before the first read, so devices() is empty until then. A sleeping GPU gives no value but still
 * counts as present, which keeps the remembered list in use.
 */
#include "plugin/hwmon/HwmonGpuTemperature.h"

#include "plugin/host/SystemLog.h"
#include "plugin/hwmon/SysfsFiles.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace fs = std::filesystem;
using SysfsFiles::numberedEntries;
using SysfsFiles::readLine;
using SysfsFiles::readMillidegrees;

namespace
{

// Which inputs of a GPU driver's hwmon folder count: those with one of the labels, or, with
// `unlabelledToo`, inputs that carry no label at all.
struct GpuDriver {
    std::string_view name;
    std::array<std::string_view, 2> labels;
    bool unlabelledToo;
};

constexpr std::array<GpuDriver, 5> kGpuDrivers = {{
    {"amdgpu", {"edge", "junction"}, false},
    {"radeon", {}, true},
    {"nouveau", {}, true},
    {"xe", {"pkg", {}}, true},
    {"i915", {"pkg", {}}, true},
}};

// Doubles as the log line and as the key read() compares to notice a change, so only a change in
// driver names or their order is logged.
std::string describe(const std::vector<HwmonGpuTemperature::Device> &devices)
{
    if (devices.empty())
        return "no GPU temperature sensor found";
    std::string line = "GPU temperature from";
    for (std::size_t i = 0; i < devices.size(); ++i)
        line += (i == 0 ? " " : ", ") + devices[i].name;
    return line;
}

} // namespace

HwmonGpuTemperature::HwmonGpuTemperature(fs::path sysfsRoot) : m_root(std::move(sysfsRoot)) {}

std::vector<HwmonGpuTemperature::Device> HwmonGpuTemperature::findDevices() const
{
    std::vector<Device> devices;
    for (const fs::path &hwmon : numberedEntries(m_root / "class" / "hwmon", "hwmon")) {
        const auto name = readLine(hwmon / "name");
        if (!name)
            continue;
        const auto driver = std::find_if(kGpuDrivers.begin(), kGpuDrivers.end(),
                                         [&](const GpuDriver &d) { return d.name == *name; });
        if (driver == kGpuDrivers.end())
            continue;

        // The status path is only stored here. If that file does not exist, runtimeSuspended()
        // answers false and the GPU is read as awake.
        Device device{*name, {}, hwmon / "device" / "power" / "runtime_status"};
        // Only the names of the files are listed here: a sleeping GPU's folder can be searched without
        // waking it, its attribute files cannot be read.
        std::vector<fs::path> inputs;
        std::error_code ec;
        for (fs::directory_iterator it(hwmon, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            if (file.starts_with("temp") && file.ends_with("_input"))
                inputs.push_back(it->path());
        }
        std::sort(inputs.begin(), inputs.end());
        for (const fs::path &input : inputs) {
            const std::string file = input.filename().string();
            // For example "temp2_input" loses its last six characters and becomes "temp2_label" in
            // the same folder.
            const fs::path labelFile = hwmon / (file.substr(0, file.size() - std::string_view("_input").size()) + "_label");
            std::error_code labelError;
            // A label file that exists but cannot be read leaves the input out; it is not treated
            // as unlabelled.
            const bool hasLabel = fs::exists(labelFile, labelError);
            bool counts = false;
            if (!hasLabel) {
                counts = driver->unlabelledToo;
            } else if (const auto label = readLine(labelFile)) {
                // Unused label slots in the table are empty views, so a blank label would match
                // one of them without the second test.
                counts = std::find(driver->labels.begin(), driver->labels.end(), *label) != driver->labels.end()
                         && !label->empty();
            }
            if (counts)
                device.inputs.push_back(input);
        }
        // Every remembered device therefore has at least one input, and a list without usable GPUs
        // stays empty, which keeps the periodic search going.
        if (!device.inputs.empty())
            devices.push_back(std::move(device));
    }
    return devices;
}

std::optional<double> HwmonGpuTemperature::readDevice(const Device &device, bool &asleep) const
{
    // The power state must be checked before any input is opened, because opening one is what
    // could wake the GPU.
    asleep = SysfsFiles::runtimeSuspended(device.runtimeStatus);
    if (asleep)
        return std::nullopt;
    std::optional<double> hottest;
    for (const fs::path &input : device.inputs) {
        const auto value = readMillidegrees(input);
        if (value && SysfsFiles::plausibleCelsius(*value) && (!hottest || *value > *hottest))
            hottest = value;
    }
    return hottest;
}

std::optional<double> HwmonGpuTemperature::read()
{
    // The first pass uses the remembered devices; the second runs only when none of them answered
    // and none sleeps, and it always searches, so it always returns.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The counter moves only while the list is empty: after a search that found nothing, the
        // next 19 reads return at once and the 20th searches.
        const bool search = !m_searched || attempt == 1
                            || (m_devices.empty() && ++m_readsSinceSearch >= kRescanEvery);
        if (search) {
            auto found = findDevices();
            const std::string before = describe(m_devices);
            const std::string after = describe(found);
            // The first search is logged even when it finds nothing, since both texts would then
            // be equal.
            if (!m_searched || before != after)
                SystemLog::write(after);
            m_devices = std::move(found);
            m_searched = true;
            m_readsSinceSearch = 0;
        }

        std::optional<double> hottest;
        bool anyAsleep = false;
        for (const Device &device : m_devices) {
            bool asleep = false;
            const auto value = readDevice(device, asleep);
            anyAsleep = anyAsleep || asleep;
            if (value && (!hottest || *value > *hottest))
                hottest = value;
        }
        // A GPU that sleeps is not a lost sensor; a tree where nothing answers any more is searched again.
        if (hottest || anyAsleep || m_devices.empty() || search)
            return hottest;
    }
    return std::nullopt;
}
