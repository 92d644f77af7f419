#pragma once

#include <QString>

#include <optional>
#include <string>

// The value rules of the advanced settings and system information pages, apart from the widgets.
namespace SettingRules
{

// The minimum signal strength typed so far, when it reads as a decimal integer that fits an int (an
// optional sign, then digits); otherwise no value and the setting keeps what it had ("", "-", "-7x").
std::optional<int> minRssiFromText(const QString &text);

// The room's relative humidity typed so far, when it is a whole number from 1 to 100; otherwise no value
// and the setting keeps what it had.
std::optional<int> humidityFromText(const QString &text);

// The water temperature alert's threshold typed so far (°C), when it is a whole number the setting accepts
// (AlertPreferences); otherwise no value and the setting keeps what it had.
std::optional<int> waterThresholdFromText(const QString &text);

// Model name of the unit by its hardware version (a translation key; "" when the version has none).
std::string hardwareModelName(int hardwareVersion);

} // namespace SettingRules
