#pragma once

#include <array>

// The conditions the user is told about outside the window's own screens: a desktop notification, the tray's
// tool tip, a log line and the control interface. Each has its own switch in the preferences store.
enum class Alert {
    // The remembered unit went away and has not come back for a while.
    UnitLost,
    // No CPU temperature, so the automatic mode cools at full power.
    NoCpuReading,
    // A cold plate near the dew point.
    Condensation,
    // The water above the user's threshold.
    WaterHot,
    // The silence watchdog dropped the unit more than once in a short time.
    UnitSilent,
    // Writes to the unit kept failing: several links in a row ended that way.
    WriteErrors,
};

constexpr std::array<Alert, 6> kAlerts = {Alert::UnitLost, Alert::NoCpuReading, Alert::Condensation,
                                          Alert::WaterHot, Alert::UnitSilent,   Alert::WriteErrors};

constexpr int alertIndex(Alert alert)
{
    return static_cast<int>(alert);
}

// The alert's name where machines read it (the control interface, the metrics' label, the log) and the key
// of its switch in the preferences store.
constexpr const char *alertName(Alert alert)
{
    switch (alert) {
    case Alert::UnitLost:
        return "unit-lost";
    case Alert::NoCpuReading:
        return "no-cpu-reading";
    case Alert::Condensation:
        return "condensation";
    case Alert::WaterHot:
        return "water-hot";
    case Alert::UnitSilent:
        return "unit-silent";
    case Alert::WriteErrors:
        return "write-errors";
    }
    return "";
}
