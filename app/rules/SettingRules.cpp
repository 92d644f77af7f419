/*
 * Turns the text of settings fields into checked integers and looks up model names. The humidity
 * and water threshold readers share the signal strength parser and add their own inclusive limits.
 */
#include "app/rules/SettingRules.h"

#include "app/core/AlertPreferences.h"
#include "app/protocol/CondensationGuard.h"

#include <array>
#include <utility>

namespace SettingRules
{

std::optional<int> minRssiFromText(const QString &text)
{
    qsizetype start = 0;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+'))
        start = 1;
    // Covers both the empty text and a sign with no digit yet.
    if (start == text.size())
        return std::nullopt;
    // toInt alone would let surrounding whitespace through, so " 5" is refused here.
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Digits alone can still overflow: 2147483648 ends here.
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<int> humidityFromText(const QString &text)
{
    const std::optional<int> value = minRssiFromText(text);
    // A signed text parses first and is then judged by its value: "+50" gives 50, "-5" falls below
    // the minimum.
    if (!value || *value < CondensationGuard::kMinHumidity || *value > CondensationGuard::kMaxHumidity)
        return std::nullopt;
    return value;
}

std::optional<int> waterThresholdFromText(const QString &text)
{
    const std::optional<int> value = minRssiFromText(text);
    if (!value || *value < AlertPreferences::kMinWaterThreshold ||
        *value > AlertPreferences::kMaxWaterThreshold)
        return std::nullopt;
    return value;
}

std::string hardwareModelName(int hardwareVersion)
{
    static constexpr std::array<std::pair<int, const char *>, 7> kModels{{
        {1, "Kestra1代"},
        {2, "Kestra2代"},
        {3, "Morvane"},
        {4, "Morvane"},
        {5, "Morvane"},
        {6, "Quillon"},
        {7, "Quillon"},
    }};
    for (const auto &[version, name] : kModels) {
        if (version == hardwareVersion)
            return name;
    }
    // A version outside the table, such as 0 or 8, gets the empty name.
    return {};
}

} // namespace SettingRules
