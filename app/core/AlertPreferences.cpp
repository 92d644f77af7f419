/*
 * Alert settings go through StorageManager as text, each call reading or writing the store
 * directly, with no copy held here. switches() gathers them into the form AlertMonitor::observe
 * takes, so a change shows up in the next set it builds.
 */
#include "app/core/AlertPreferences.h"

#include "app/core/StorageManager.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace
{

std::string switchKey(Alert alert)
{
    return std::string("alert.") + alertName(alert);
}

} // namespace

bool AlertPreferences::enabled(Alert alert)
{
    // Exactly "false" means off; a missing key or other text leaves the alert on.
    return StorageManager::instance().getString(switchKey(alert)).value_or("true") != "false";
}

void AlertPreferences::setEnabled(Alert alert, bool on)
{
    StorageManager::instance().setString(switchKey(alert), on ? "true" : "false");
}

int AlertPreferences::waterThreshold()
{
    const auto text = StorageManager::instance().getString(kWaterThresholdKey);
    int celsius = int(AlertMonitor::kDefaultWaterThreshold);
    if (text) {
        const char *end = text->data() + text->size();
        int parsed = 0;
        const auto [ptr, ec] = std::from_chars(text->data(), end, parsed);
        // The whole text must be a number: "45.5" stops at the dot, so 40 stays.
        if (ec == std::errc() && ptr == end) {
            celsius = parsed;
        }
    }
    // Clamped on reading too, so a stored "75" gives 60.
    return std::clamp(celsius, kMinWaterThreshold, kMaxWaterThreshold);
}

void AlertPreferences::setWaterThreshold(int celsius)
{
    StorageManager::instance().setString(
        kWaterThresholdKey, std::to_string(std::clamp(celsius, kMinWaterThreshold, kMaxWaterThreshold)));
}

AlertMonitor::Switches AlertPreferences::switches()
{
    AlertMonitor::Switches switches;
    for (const Alert alert : kAlerts) {
        switches.enabled[alertIndex(alert)] = enabled(alert);
    }
    switches.waterThreshold = waterThreshold();
    return switches;
}
