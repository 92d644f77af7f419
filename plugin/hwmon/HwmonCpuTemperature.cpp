#include "plugin/hwmon/HwmonCpuTemperature.h"

#include "plugin/host/SystemLog.h"
#include "plugin/hwmon/SysfsFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace fs = std::filesystem;
using SysfsFiles::numberedEntries;
using SysfsFiles::readLine;
using SysfsFiles::readMillidegrees;

namespace
{

struct Device {
    std::string name;
    fs::path dir;
    std::vector<std::pair<std::string, fs::path>> labelled; // label -> input, in file order
};

std::vector<std::pair<std::string, fs::path>> labelledInputs(const fs::path &hwmon)
{
    std::vector<std::pair<std::string, fs::path>> labelled;
    std::error_code ec;
    std::vector<fs::path> labels;
    for (fs::directory_iterator it(hwmon, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("temp") && name.ends_with("_label"))
            labels.push_back(it->path());
    }
    std::sort(labels.begin(), labels.end());
    for (const fs::path &file : labels) {
        if (const auto label = readLine(file)) {
            const std::string name = file.filename().string();
            const std::string base = name.substr(0, name.size() - std::string_view("_label").size());
            labelled.emplace_back(*label, hwmon / (base + "_input"));
        }
    }
    return labelled;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Drivers whose first input is the CPU: ARM boards and phones-turned-laptops name their SoC zone this way.
constexpr std::array<std::string_view, 7> kSocDrivers = {"cpu_thermal",   "cpu-thermal",  "soc_thermal",
                                                         "soc-thermal",   "cpu0_thermal", "cpu0-thermal",
                                                         "cpuss0_thermal"};

// Labels laptop and board drivers give their CPU input (thinkpad, dell_smm, nct67xx and the like).
constexpr std::array<std::string_view, 4> kCpuLabels = {"CPU", "CPU Temperature", "CPUTIN", "CPU Temp"};

} // namespace

HwmonCpuTemperature::HwmonCpuTemperature(std::filesystem::path sysfsRoot) : m_root(std::move(sysfsRoot)) {}

double HwmonCpuTemperature::readCelsius()
{
    return read().value_or(0.0);
}

std::optional<double> HwmonCpuTemperature::readSource(const Source &source) const
{
    std::optional<double> hottest;
    for (const fs::path &input : source.inputs) {
        const auto value = readMillidegrees(input);
        if (value && SysfsFiles::plausibleCelsius(*value) && (!hottest || *value > *hottest))
            hottest = value;
    }
    return hottest;
}

std::optional<double> HwmonCpuTemperature::read()
{
    if (m_source) {
        if (auto value = readSource(*m_source))
            return value;
    } else if (m_reportedNone && ++m_readsSinceSearch < kRescanEvery) {
        return std::nullopt;
    }
    m_readsSinceSearch = 0;
    for (Source &source : findSources()) {
        if (auto value = readSource(source)) {
            if (source.name != m_sourceName)
                SystemLog::write("CPU temperature from " + source.name);
            m_sourceName = source.name;
            m_source = std::move(source);
            m_reportedNone = false;
            return value;
        }
    }
    m_source.reset();
    m_sourceName.clear();
    if (!m_reportedNone)
        SystemLog::write("no CPU temperature sensor found, the CPU temperature reads 0");
    m_reportedNone = true;
    return std::nullopt;
}

std::vector<HwmonCpuTemperature::Source> HwmonCpuTemperature::findSources() const
{
    std::vector<Device> devices;
    for (const fs::path &hwmon : numberedEntries(m_root / "class" / "hwmon", "hwmon")) {
        if (const auto name = readLine(hwmon / "name"))
            devices.push_back({*name, hwmon, labelledInputs(hwmon)});
    }

    std::vector<Source> sources;
    const auto byLabel = [&](std::string_view driver, std::string_view label) {
        for (const Device &device : devices) {
            if (device.name != driver)
                continue;
            for (const auto &[text, input] : device.labelled) {
                if (text == label)
                    sources.push_back({device.name + " " + text, {input}});
            }
        }
    };
    const auto firstInput = [&](std::string_view driver, bool onlyUnlabelled) {
        for (const Device &device : devices) {
            if (device.name == driver && (!onlyUnlabelled || device.labelled.empty()))
                sources.push_back({device.name + " temp1", {device.dir / "temp1_input"}});
        }
    };

    std::vector<std::pair<std::string, fs::path>> zones;
    for (const fs::path &zone : numberedEntries(m_root / "class" / "thermal", "thermal_zone")) {
        if (auto type = readLine(zone / "type"))
            zones.emplace_back(lower(*type), zone);
    }
    const auto zoneMatches = [](const std::string &type, int rank) {
        switch (rank) {
        case 0:
            return type == "x86_pkg_temp";
        case 1:
            return type.find("cpu") != std::string::npos || type.find("soc") != std::string::npos;
        default:
            return type == "acpitz";
        }
    };

    // In order of preference: the package (or die) sensor of the CPU's own driver first, then the same
    // package sensor as a thermal zone.
    byLabel("coretemp", "Package id 0");
    for (const auto &[type, zone] : zones) {
        if (zoneMatches(type, 0))
            sources.push_back({"thermal zone " + type, {zone / "temp"}});
    }
    for (const char *driver : {"k10temp", "zenpower"}) {
        byLabel(driver, "Tdie");
        byLabel(driver, "Tctl");
    }
    // coretemp without a package sensor (older Intel processors): the hottest core.
    for (const Device &device : devices) {
        if (device.name != "coretemp")
            continue;
        Source cores{device.name + " hottest core", {}};
        for (const auto &[label, input] : device.labelled) {
            if (label.starts_with("Core "))
                cores.inputs.push_back(input);
        }
        if (!cores.inputs.empty())
            sources.push_back(std::move(cores));
    }
    // k10temp of older AMD processors has no labels: its first input is the CPU.
    firstInput("k10temp", true);
    for (std::string_view driver : kSocDrivers)
        firstInput(driver, false);
    // ThinkPads report the CPU as the first, unlabelled input of their embedded controller.
    firstInput("thinkpad", true);
    for (const Device &device : devices) {
        for (const auto &[label, input] : device.labelled) {
            if (std::find(kCpuLabels.begin(), kCpuLabels.end(), label) != kCpuLabels.end())
                sources.push_back({device.name + " " + label, {input}});
        }
    }

    // Then the thermal zones: any zone its driver names as the CPU's or the SoC's, then the ACPI zone, which
    // on most desktops sits next to the CPU. Other zones (Wi-Fi, battery, chipset) say nothing about the CPU.
    for (int rank = 1; rank < 3; ++rank) {
        for (const auto &[type, zone] : zones) {
            if (zoneMatches(type, rank))
                sources.push_back({"thermal zone " + type, {zone / "temp"}});
        }
    }
    return sources;
}
