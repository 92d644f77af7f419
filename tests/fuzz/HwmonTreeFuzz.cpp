// Arbitrary sysfs trees: hwmon devices and thermal zones with any names, labels and attribute contents
// (numbers, text, nothing, files that are folders). The CPU temperature source and the hwmon-backed
// thermal services must read what makes sense and ignore the rest.
#include "plugin/hwmon/HwmonCpuTemperature.h"
#include "plugin/sensors/HwmonEventSystem.h"
#include "plugin/sensors/ThermalHid.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

const char *const kNames[] = {"coretemp", "k10temp", "zenpower",    "cpu_thermal",
                              "nvme",     "acpitz",  "x86_pkg_temp"};
const char *const kLabels[] = {"Package id 0", "Core 0", "Tdie", "Tctl", "Composite", "temp1"};

// Never destroyed, so the removal at exit can still read it.
const fs::path &root()
{
    static const fs::path &path = *[] {
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "zelvora-hwmon-fuzz.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return new fs::path(pattern);
    }();
    // The static initialiser registers the removal once, however often root() is called. The
    // error_code overload keeps a failed removal from throwing during exit.
    static const bool removed = [] {
        return std::atexit([] {
                   std::error_code ec;
                   fs::remove_all(path, ec);
               }) == 0;
    }();
    (void)removed;
    return path;
}

// Index n, one past the table, stands for free text: with 6 labels, 0 to 5 choose an entry and 6
// draws up to 16 arbitrary characters.
std::string pick(FuzzedDataProvider &in, const char *const *table, std::size_t n)
{
    const auto i = in.ConsumeIntegralInRange<std::size_t>(0, n);
    return i < n ? std::string(table[i]) : in.ConsumeRandomLengthString(16);
}

void attribute(FuzzedDataProvider &in, const fs::path &file, const std::string &text)
{
    // One attribute in sixteen becomes a folder, so readers meet a path that exists but has no
    // text to read.
    if (in.ConsumeIntegralInRange(0, 15) == 0) {
        std::error_code ec;
        fs::create_directories(file, ec); // an attribute that is a folder
        return;
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // reader looks. A failed write, such as onto a path already made a folder, is ignored.
    std::ofstream(file, std::ios::binary) << text;
}

std::string reading(FuzzedDataProvider &in)
{
    // A quarter are plausible sysfs millidegrees, -40000 to 150000 being -40 to 150 °C, a quarter
    // any 64-bit number and half free text.
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return std::to_string(in.ConsumeIntegralInRange(-40000, 150000)) + "\n";
    case 1:
        return std::to_string(in.ConsumeIntegral<std::int64_t>());
    default:
        return in.ConsumeRandomLengthString(24);
    }
}

// Entry names stay plain file names so the tree never reaches outside its folder.
std::string numbered(FuzzedDataProvider &in, const char *prefix)
{
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
        std::string tail = in.ConsumeRandomLengthString(6);
        std::erase(tail, '/');
        // A NUL would cut the name short when it reaches the file system as a C string.
        std::erase(tail, '\0');
        return prefix + tail;
    }
    return prefix + std::to_string(in.ConsumeIntegralInRange(0, 12));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const fs::path sys = root() / "sys";
    std::error_code ec;
    // Clears the previous input's tree, so a result depends on this input alone.
    fs::remove_all(sys, ec);
    const fs::path hwmonClass = sys / "class" / "hwmon";
    const fs::path thermalClass = sys / "class" / "thermal";
    fs::create_directories(hwmonClass);
    fs::create_directories(thermalClass);

    const int devices = in.ConsumeIntegralInRange(0, 4);
    for (int d = 0; d < devices; ++d) {
        const fs::path dir = hwmonClass / numbered(in, "hwmon");
        // Two devices may draw the same name; the folder then already exists, which is no error,
        // and the second adds to or overwrites the first.
        fs::create_directories(dir, ec);
        if (ec)
            continue;
        if (in.ConsumeIntegralInRange(0, 7) != 0)
            attribute(in, dir / "name", pick(in, kNames, std::size(kNames)) + "\n");
        const int inputs = in.ConsumeIntegralInRange(0, 4);
        for (int t = 0; t < inputs; ++t) {
            const std::string base = "temp" + std::to_string(in.ConsumeIntegralInRange(0, 9));
            if (in.ConsumeBool())
                attribute(in, dir / (base + "_label"), pick(in, kLabels, std::size(kLabels)) + "\n");
            // Drawn separately from the label, so a label can stand without a reading and a
            // reading without a label.
            if (in.ConsumeIntegralInRange(0, 5) != 0)
                attribute(in, dir / (base + "_input"), reading(in));
        }
    }
    const int zones = in.ConsumeIntegralInRange(0, 3);
    for (int z = 0; z < zones; ++z) {
        const fs::path dir = thermalClass / numbered(in, "thermal_zone");
        fs::create_directories(dir, ec);
        if (ec)
            continue;
        if (in.ConsumeIntegralInRange(0, 7) != 0)
            attribute(in, dir / "type", pick(in, kNames, std::size(kNames)) + "\n");
        if (in.ConsumeIntegralInRange(0, 5) != 0)
            attribute(in, dir / "temp", reading(in));
    }

    // The readers are built only once the tree is complete, so it makes no difference whether they
    // scan it on construction or on each read.
    HwmonCpuTemperature cpu(sys);
    // No value is a valid answer for a tree without a usable sensor; only a NaN or an infinity
    // fails.
    if (const auto value = cpu.read(); value && !std::isfinite(*value)) {
        std::fprintf(stderr, "property failed: a CPU reading is a finite number\n");
        std::abort();
    }
    // The results are dropped: these calls only have to get through the tree without crashing.
    HwmonEventSystem hid(sys);
    (void)ThermalHid::thermalArray(hid);
    (void)ThermalHid::returnThermalValues(hid);
    (void)ThermalHid::getProductNames(
        hid, ThermalHid::matching(ThermalHid::kThermalUsagePage, ThermalHid::kThermalUsage));
    return 0;
}
