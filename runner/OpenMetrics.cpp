/*
 * Builds the whole scrape text in one pass: exposition() picks the values from the unit, the
 * settings and the active alerts, and a Writer appends each family as text, with number() spelling
 * the values. A value that is not known is still written, mostly as NaN, so the set of families is
 * the same on each scrape. Nothing is kept between calls.
 */
#include "runner/OpenMetrics.h"

#include "app/core/Config.h"
#include "app/unit/Fan.h"
#include "app/protocol/CondensationGuard.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace
{

std::string number(double value)
{
    // OpenMetrics fixes the spelling of these values, so they are not left to to_chars, which
    // writes "nan" and "inf".
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    // to_chars writes the shortest text that reads back as the same double, whatever the locale:
    // 0.1 becomes "0.1", never "0,1". The longest double takes 24 characters, so 32 are enough. It
    // adds no terminator, hence the string made from a range.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Collects the families in the order of the calls. A sample's labels are put directly behind the
// name without escaping, so they must be empty or a complete set in braces.
class Writer
{
public:
    // One family: its TYPE, UNIT (when given, the name ends in it) and HELP lines, then its samples.
    void gauge(const std::string &name, const char *unit, const char *help,
               std::initializer_list<std::pair<std::string, double>> samples)
    {
        // Lets fixed families be written as a braced list; the vector form serves samples
        // collected at run time, as for the alerts.
        gauge(name, unit, help, std::vector<std::pair<std::string, double>>(samples));
    }

    void gauge(const std::string &name, const char *unit, const char *help,
               const std::vector<std::pair<std::string, double>> &samples)
    {
        m_text += "# TYPE " + name + " gauge\n";
        if (unit) {
            m_text += "# UNIT " + name + " " + unit + "\n";
        }
        m_text += "# HELP " + name + " " + help + "\n";
        for (const auto &[labels, value] : samples) {
            m_text += name + labels + " " + number(value) + "\n";
        }
    }

    std::string finish() { return m_text + "# EOF\n"; }

private:
    std::string m_text;
};

} // namespace

namespace OpenMetrics
{

std::string exposition(const Fan &fan, const Config &config, bool connected,
                       const std::vector<Alert> &activeAlerts)
{
    // Without a unit its last values (or the zeros it started with) would read as a measured 0 °C and 0 %.
    const double unknown = std::nan("");
    // With connected false, a leftover reading of 21 is written as NaN.
    const auto unit = [connected, unknown](double value) { return connected ? value : unknown; };
    Writer w;
    w.gauge("zelvora_unit_connected", nullptr, "1 while a cooling unit is connected, 0 otherwise.",
            {{"", connected ? 1.0 : 0.0}});
    // The one temperature not passed through unit(): it belongs to the host and stays valid
    // without a cooling unit.
    w.gauge("zelvora_cpu_temperature_celsius", "celsius",
            "CPU temperature of the host (NaN when unreadable).", {{"", fan.cpuTemp.value_or(unknown)}});
    w.gauge("zelvora_ambient_temperature_celsius", "celsius",
            "Air temperature around the unit (NaN without a unit).", {{"", unit(fan.envTemp)}});
    w.gauge("zelvora_water_temperature_celsius", "celsius",
            "Water temperature of the unit (NaN without a unit).", {{"", unit(fan.hotTemp)}});
    w.gauge("zelvora_plate_temperature_celsius", "celsius", "Cold plate temperatures (NaN without a unit).",
            {{"{plate=\"left\"}", unit(fan.letftPanelTemp)},
             {"{plate=\"right\"}", unit(fan.rightPanelTemp)},
             {"{plate=\"whole\"}", unit(fan.panelTemp)}});
    w.gauge("zelvora_pump_power_percent", "percent", "Pump power (NaN without a unit).",
            {{"", unit(fan.waterPower)}});
    w.gauge("zelvora_fan_power_percent", "percent", "Fan power (NaN without a unit).",
            {{"", unit(fan.fanPower)}});
    w.gauge("zelvora_power_consumption", nullptr,
            "Total power consumption as the unit reports it (kWh; NaN without a unit).",
            {{"", unit(fan.power)}});
    // -1 also stands for a connected unit whose mode is not set.
    w.gauge("zelvora_mode", nullptr, "Mode the unit reports (-1: no unit).",
            {{"", connected ? double(fan.mode.value_or(-1)) : -1.0}});
    // Both a missing unit and a missing dew point end up as nullopt, and so as NaN.
    const auto dew = connected ? CondensationGuard::ambientDewPoint(fan, config) : std::nullopt;
    w.gauge(
        "zelvora_dew_point_celsius", "celsius",
        "Dew point of the ambient air at the configured indoor humidity (NaN without an ambient reading).",
        {{"", dew.value_or(unknown)}});
    // Without a unit the plates are not judged at all and the risk is 0, not NaN.
    w.gauge("zelvora_condensation_risk", nullptr, "1 while a cold plate is within 1 degree of the dew point.",
            {{"", connected && CondensationGuard::plateAtRisk(fan, config) ? 1.0 : 0.0}});
    std::vector<std::pair<std::string, double>> alerts;
    // Goes through all of kAlerts rather than the active ones, so an alert's series exists with 0
    // before it is first raised.
    for (const Alert alert : kAlerts) {
        const bool active = std::find(activeAlerts.begin(), activeAlerts.end(), alert) != activeAlerts.end();
        alerts.emplace_back(std::string("{alert=\"") + alertName(alert) + "\"}", active ? 1.0 : 0.0);
    }
    w.gauge("zelvora_alert_active", nullptr,
            "1 while the alert is active (an alert switched off in the settings stays 0).", alerts);
    return w.finish();
}

} // namespace OpenMetrics
