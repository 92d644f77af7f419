#include "HwmonCpuTemperature.h"

#include "plugin/sensors/SysfsFiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using SysfsFiles::numberedEntries;
using SysfsFiles::readLine;
using SysfsFiles::readMillidegrees;

namespace
{

// The input whose label is one of labels (earlier labels preferred).
std::optional<double> labelledInput(const fs::path &hwmon, std::initializer_list<const char *> labels)
{
    std::vector<std::pair<std::string, fs::path>> labelled;
    std::error_code ec;
    for (fs::directory_iterator it(hwmon, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("temp") || !name.ends_with("_label"))
            continue;
        if (const auto label = readLine(it->path())) {
            const std::string base = name.substr(0, name.size() - std::string("_label").size());
            labelled.emplace_back(*label, hwmon / (base + "_input"));
        }
    }
    for (const char *wanted : labels) {
        for (const auto &[label, input] : labelled) {
            if (label == wanted) {
                if (const auto value = readMillidegrees(input))
                    return value;
            }
        }
    }
    return std::nullopt;
}

struct DriverRule {
    const char *name;
    std::initializer_list<const char *> labels; // empty: the driver's first input is the CPU
};

// Tdie is the die temperature; Tctl may carry a fan-control offset on some processors, so it comes second.
const DriverRule kRules[] = {
    {"coretemp", {"Package id 0"}},
    {"k10temp", {"Tdie", "Tctl"}},
    {"zenpower", {"Tdie", "Tctl"}},
    {"cpu_thermal", {}},
};

} // namespace

HwmonCpuTemperature::HwmonCpuTemperature(std::filesystem::path sysfsRoot) : m_root(std::move(sysfsRoot)) {}

double HwmonCpuTemperature::readCelsius()
{
    return read().value_or(0.0);
}

std::optional<double> HwmonCpuTemperature::read() const
{
    if (auto value = readHwmon())
        return value;
    return readThermalZones();
}

std::optional<double> HwmonCpuTemperature::readHwmon() const
{
    std::vector<std::pair<std::string, fs::path>> devices;
    for (const fs::path &hwmon : numberedEntries(m_root / "class" / "hwmon", "hwmon")) {
        if (const auto name = readLine(hwmon / "name"))
            devices.emplace_back(*name, hwmon);
    }
    // Rules in order of preference, so a coretemp package wins over any other driver present.
    for (const DriverRule &rule : kRules) {
        for (const auto &[name, hwmon] : devices) {
            if (name != rule.name)
                continue;
            std::optional<double> value;
            if (rule.labels.size() == 0)
                value = readMillidegrees(hwmon / "temp1_input");
            else
                value = labelledInput(hwmon, rule.labels);
            if (value)
                return value;
        }
    }
    return std::nullopt;
}

std::optional<double> HwmonCpuTemperature::readThermalZones() const
{
    std::vector<std::pair<std::string, fs::path>> zones;
    for (const fs::path &zone : numberedEntries(m_root / "class" / "thermal", "thermal_zone")) {
        if (auto type = readLine(zone / "type")) {
            std::transform(type->begin(), type->end(), type->begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            zones.emplace_back(*type, zone);
        }
    }
    // The package zone first, then any zone its driver names as the CPU's, then the ACPI zone, which on
    // most desktops sits next to the CPU. Other zones (Wi-Fi, battery, chipset) say nothing about the CPU.
    const auto matches = [](const std::string &type, int rank) {
        switch (rank) {
        case 0:
            return type == "x86_pkg_temp";
        case 1:
            return type.find("cpu") != std::string::npos;
        default:
            return type == "acpitz";
        }
    };
    for (int rank = 0; rank < 3; ++rank) {
        for (const auto &[type, zone] : zones) {
            if (matches(type, rank)) {
                if (const auto value = readMillidegrees(zone / "temp"))
                    return value;
            }
        }
    }
    return std::nullopt;
}
