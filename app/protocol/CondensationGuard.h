#pragma once

#include <optional>

#include "app/core/Config.h"

struct Fan;

// Keeps the cold plates above the dew point of the room's air: water condensing on a plate runs onto the CPU
// and the board. The dew point comes from the unit's ambient temperature and the room's relative humidity
// (a setting, the unit has no humidity sensor) by the Magnus formula.
namespace CondensationGuard
{

constexpr int kMinHumidity = Config::kLowestIndoorHumidity;
constexpr int kMaxHumidity = Config::kHighestIndoorHumidity;
// The status strip and the tray warn from a plate at or below dew point + kWarnMargin.
constexpr double kWarnMargin = 1.0;
// With the guard on, the automatic mode keeps its plate target at least kTargetMargin above the dew point.
constexpr double kTargetMargin = 2.0;

// Magnus formula with the coefficients of Alduchov and Eskridge (1996): a = 17.625, b = 243.04 °C; good
// to about 0.4 °C from -40 to 50 °C. The humidity is clamped to 1-100 %.
double dewPoint(double temperature, double relativeHumidity);

// The dew point of the unit's ambient air, or nothing while no unit reports an ambient temperature (an
// ambient reading of 0 or less is taken as none, as the charts do).
std::optional<double> ambientDewPoint(const Fan &fan, const Config &config);

// True when a connected unit reports a plate at or below the dew point plus the warning margin.
bool plateAtRisk(const Fan &fan, const Config &config);

// The coldest plate a unit reports (left or right).
int coldestPlate(const Fan &fan);

// The automatic mode's target after the guard. type 1: a difference below the ambient temperature, lowered
// so that ambient - difference stays kTargetMargin above the dew point (never below 0); type 2: a plate
// temperature, raised to at least dew point + kTargetMargin. Other types and a missing ambient reading pass
// the value through. Whole degrees, rounded towards the safe side.
int limitTarget(int type, int value, double ambient, double relativeHumidity);

} // namespace CondensationGuard
