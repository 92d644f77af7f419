/*
 * Computes the dew point of the room's air and uses it in two separate ways: to tell whether the
 * colder plate is near enough for a warning, and to limit an automatic target. Nothing is kept
 * between calls.
 */
#include "app/protocol/CondensationGuard.h"

#include <algorithm>
#include <cmath>

#include "app/core/Config.h"
#include "app/unit/Fan.h"

namespace CondensationGuard
{

namespace
{
constexpr double kMagnusA = 17.625;
constexpr double kMagnusB = 243.04;
} // namespace

double dewPoint(double temperature, double relativeHumidity)
{
    // The lower bound keeps the logarithm below finite.
    const double rh = std::clamp(relativeHumidity, double(kMinHumidity), double(kMaxHumidity));
    const double gamma = std::log(rh / 100.0) + kMagnusA * temperature / (kMagnusB + temperature);
    return kMagnusB * gamma / (kMagnusA - gamma);
}

std::optional<double> ambientDewPoint(const Fan &fan, const Config &config)
{
    if (fan.envTemp <= 0) {
        return std::nullopt;
    }
    return dewPoint(fan.envTemp, config.indoorHumidity);
}

int coldestPlate(const Fan &fan)
{
    return std::min(fan.letftPanelTemp, fan.rightPanelTemp);
}

bool plateAtRisk(const Fan &fan, const Config &config)
{
    if (!fan.mode || *fan.mode < 0) {
        return false;
    }
    const auto dew = ambientDewPoint(fan, config);
    return dew && coldestPlate(fan) <= *dew + kWarnMargin;
}

int limitTarget(int type, int value, double ambient, double relativeHumidity)
{
    // Written as a negation so that a NaN ambient also passes the value through.
    if (!(ambient > 0)) {
        return value;
    }
    const double floorTemperature = dewPoint(ambient, relativeHumidity) + kTargetMargin;
    switch (type) {
    case 1: {
        // At 25 °C and 50 % the dew point is about 13.9 and the floor 15.9, so the difference is
        // capped at 9.
        const int maxDifference = std::max(0, int(std::floor(ambient - floorTemperature)));
        return std::min(value, maxDifference);
    }
    case 2:
        return std::max(value, int(std::ceil(floorTemperature)));
    default:
        return value;
    }
}

} // namespace CondensationGuard
