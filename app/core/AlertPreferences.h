#pragma once

#include "app/core/AlertMonitor.h"

// The alert switches and the water threshold. Kept in the preferences store under their own keys, not in the
// configuration record: whether this computer tells its user about a condition belongs to this computer and
// is neither uploaded nor downloaded with the configuration.
class AlertPreferences
{
public:
    static constexpr const char *kWaterThresholdKey = "alertWaterThreshold";
    // The water threshold the settings accept (°C).
    static constexpr int kMinWaterThreshold = 20;
    static constexpr int kMaxWaterThreshold = 60;

    // The switch of `alert` is stored under "alert." + alertName(alert); every switch is on until turned off.
    static bool enabled(Alert alert);
    static void setEnabled(Alert alert, bool on);
    // Whole °C; 40 unless the user chose another, clamped to the accepted range.
    static int waterThreshold();
    static void setWaterThreshold(int celsius);

    static AlertMonitor::Switches switches();
};
