#include "sim/ThermalModel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kWaterLagS = 45.0;
constexpr double kPlateLagS = 12.0;
constexpr double kDriveLagS = 3.0; // pump, fan and power spin up and down
constexpr double kAmbientLagS = 60.0;
constexpr double kAmbientSwing = 1.5;
constexpr double kHostHeat = 3.0;   // °C the host's heat lifts the idle loop above ambient
constexpr double kWaterDrop = 8.0;  // °C full drive takes off the water with the pump at full speed
constexpr double kPlateBelow = 6.0; // °C the plates sit below the water at full drive
constexpr double kFanDrop = 2.0;    // °C the radiator fan takes off the water at full speed
constexpr double kMaxPowerW = 90.0;
constexpr double kMinPlate = 2.0;

double approach(double value, double target, double lagS, double seconds)
{
    return value + (target - value) * (1.0 - std::exp(-seconds / lagS));
}
} // namespace

ThermalModel::ThermalModel(double ambientCelsius, std::uint64_t seed)
    : m_random(seed), m_baseAmbient(ambientCelsius), m_ambient(ambientCelsius),
      m_water(ambientCelsius + kHostHeat), m_left(ambientCelsius + kHostHeat),
      m_right(ambientCelsius + kHostHeat + 1.0)
{
}

double ThermalModel::steadyPlate(double u) const
{
    const double pump = m_pump / 100.0;
    const double fan = m_fan / 100.0;
    const double water = m_ambient + kHostHeat - kWaterDrop * u * (0.5 + 0.5 * pump) - kFanDrop * fan;
    return water - kPlateBelow * u;
}

double ThermalModel::drive() const
{
    const auto &d = m_demand;
    switch (d.control) {
    case ThermalDemand::Control::Off:
        return 0.0;
    case ThermalDemand::Control::Power:
        return std::clamp(d.target / 100.0, 0.0, 1.0);
    case ThermalDemand::Control::TemperatureDifference:
    case ThermalDemand::Control::Temperature: {
        // The plate set-point is linear in the drive, so the regulator solves for it directly.
        const double wanted =
            d.control == ThermalDemand::Control::Temperature ? d.target : m_ambient - d.target;
        const double idle = steadyPlate(0.0);
        const double slope = idle - steadyPlate(1.0);
        return std::clamp((idle - wanted) / slope, 0.0, 1.0);
    }
    }
    return 0.0;
}

void ThermalModel::step(double seconds)
{
    // The room wanders slowly: a bounded random walk, followed with a lag.
    m_ambientOffset =
        std::clamp(m_ambientOffset + m_random.between(-0.02, 0.02), -kAmbientSwing, kAmbientSwing);
    m_ambient = approach(m_ambient, m_baseAmbient + m_ambientOffset, kAmbientLagS, seconds);
    m_pump = approach(m_pump, std::clamp(m_demand.pumpPercent, 0, 100), kDriveLagS, seconds);
    m_fan = approach(m_fan, std::clamp(m_demand.fanPercent, 0, 100), kDriveLagS, seconds);

    const double u = drive();
    const double pump = m_pump / 100.0;
    const double fan = m_fan / 100.0;
    const double waterTarget = m_ambient + kHostHeat - kWaterDrop * u * (0.5 + 0.5 * pump) - kFanDrop * fan;
    m_water = approach(m_water, waterTarget, kWaterLagS, seconds);
    const double plateTarget = std::max(kMinPlate, m_water - kPlateBelow * u);
    m_left = approach(m_left, plateTarget, kPlateLagS, seconds);
    m_right = approach(m_right, plateTarget + 1.0, kPlateLagS * 1.2, seconds);
    m_power = approach(m_power, kMaxPowerW * u + 6.0 * pump + 4.0 * fan, kDriveLagS, seconds);
}

void ThermalModel::advance(std::int64_t ms)
{
    if (ms <= 0)
        return;
    m_pendingMs += ms;
    while (m_pendingMs >= stepMs) {
        m_pendingMs -= stepMs;
        step(stepMs / 1000.0);
    }
}
