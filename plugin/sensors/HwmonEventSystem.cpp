/*
 * Answers a thermal matching request by walking the hwmon devices under the sysfs root and
 * wrapping each temperature input in a service object. Names and paths are fixed when copyServices
 * runs, while the temperature is read from its file only when eventFloatValue is called. Each
 * service owns its name and path, so it may outlive the event system.
 */
#include "HwmonEventSystem.h"

#include "plugin/hwmon/SysfsFiles.h"
#include "plugin/sensors/ThermalHid.h"

#include <algorithm>
#include <charconv>

namespace fs = std::filesystem;

namespace
{

class HwmonTemperature : public HidServiceClient
{
public:
    HwmonTemperature(std::string product, fs::path input)
        : m_product(std::move(product)), m_input(std::move(input))
    {
    }

    std::optional<std::string> product() const override { return m_product; }

    std::optional<double> eventFloatValue(std::int64_t eventType, std::int64_t field) const override
    {
        // Any other event type or field gets nullopt, so a temperature is never passed off as
        // another quantity.
        if (eventType != ThermalHid::kTemperatureEvent || field != ThermalHid::eventField(eventType))
            return std::nullopt;
        return SysfsFiles::readMillidegrees(m_input);
    }

private:
    std::string m_product;
    fs::path m_input;
};

} // namespace

HwmonEventSystem::HwmonEventSystem(fs::path sysfsRoot) : m_root(std::move(sysfsRoot)) {}

std::vector<std::unique_ptr<HidServiceClient>> HwmonEventSystem::copyServices(const HidMatching &matching)
{
    std::vector<std::unique_ptr<HidServiceClient>> services;
    if (matching != HidMatching{ThermalHid::kThermalUsagePage, ThermalHid::kThermalUsage})
        return services;
    for (const fs::path &hwmon : SysfsFiles::numberedEntries(m_root / "class" / "hwmon", "hwmon")) {
        const std::string driver = SysfsFiles::readLine(hwmon / "name").value_or(hwmon.filename().string());
        // The tempN_input attributes, in numeric order of N.
        std::vector<std::pair<long, std::string>> inputs;
        std::error_code ec;
        // With ec, a directory that cannot be read ends the loop instead of throwing; inputs found
        // before that are kept.
        for (fs::directory_iterator it(hwmon, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with("temp") || !name.ends_with("_input"))
                continue;
            const std::string base = name.substr(0, name.size() - std::string("_input").size());
            long n = 0;
            // Starts after the four letters of "temp": "temp12" gives 12, while a base with no
            // number or with text after it is skipped.
            const auto [ptr, error] = std::from_chars(base.data() + 4, base.data() + base.size(), n);
            if (error == std::errc() && ptr == base.data() + base.size())
                inputs.emplace_back(n, base);
        }
        // Directory order is unspecified. Comparing the numbers puts temp2 before temp10, which
        // sorting the names would reverse.
        std::sort(inputs.begin(), inputs.end());
        for (const auto &[n, base] : inputs) {
            const std::string label = SysfsFiles::readLine(hwmon / (base + "_label")).value_or(base);
            services.push_back(
                std::make_unique<HwmonTemperature>(driver + " " + label, hwmon / (base + "_input")));
        }
    }
    return services;
}
