#pragma once

#include "sim/SimRandom.h"

#include <cstdint>

// What the unit's regulator asks of the hardware at one moment.
struct ThermalDemand {
    enum class Control { Off, TemperatureDifference, Temperature, Power };
    Control control = Control::Off;
    int target = 0;      // °C below ambient, °C, or percent, by control
    int pumpPercent = 0; // 0-100
    int fanPercent = 0;  // 0-100
};

// A deterministic first-order model of the unit's water loop and cold plates.
//
// Every quantity follows its set-point with its own lag. The set-points come from the demand: the cold
// plates sit below the water by an amount that grows with the cooling drive, and the water loses heat with
// drive, pump and fan; so more cooling power always means colder plates. Ambient wanders slowly around its
// base with seeded noise. The model advances in fixed steps, so the outcome does not depend on how the
// caller slices time.
class ThermalModel
{
public:
    static constexpr std::int64_t stepMs = 100;

    ThermalModel(double ambientCelsius, std::uint64_t seed);

    void setDemand(const ThermalDemand &demand) { m_demand = demand; }
    const ThermalDemand &demand() const { return m_demand; }

    void advance(std::int64_t ms);

    double ambient() const { return m_ambient; }
    double water() const { return m_water; }
    double leftPlate() const { return m_left; }
    double rightPlate() const { return m_right; }
    double pumpPercent() const { return m_pump; }
    double fanPercent() const { return m_fan; }
    // Cooling power in watts.
    double powerWatts() const { return m_power; }
    // The cooling drive (0-1) the regulator currently applies.
    double drive() const;

private:
    void step(double seconds);
    // Plate temperature the model settles at for a drive u with the current pump and fan.
    double steadyPlate(double u) const;

    ThermalDemand m_demand;
    SimRandom m_random;
    double m_baseAmbient;
    double m_ambientOffset = 0;
    double m_ambient;
    double m_water;
    double m_left;
    double m_right;
    double m_pump = 0;
    double m_fan = 0;
    double m_power = 0;
    std::int64_t m_pendingMs = 0;
};
