#pragma once

#include "plugin/host/CpuTemperatureSource.h"
#include "sim/SimClock.h"

#include <cstdint>
#include <optional>

// A CPU that goes through a repeatable working day in a few minutes: idle, short bursts, a sustained load
// near 95 °C and the cool-down, so a demonstration visits every band of the automatic controller. The reading
// is a function of the time since construction and the seed alone, however often it is read.
class SimulatedCpuTemperature : public CpuTemperatureSource
{
public:
    static constexpr std::int64_t cycleMs = 240'000;

    explicit SimulatedCpuTemperature(const SimClock &clock, std::uint64_t seed = 1);

    double readCelsius() override;

    // While failing, every read gives what a source gives when no sensor can be read: 0.
    void setFailing(bool failing) { m_failing = failing; }
    // While held, every read gives this temperature (a machine at a steady load); none: the profile again.
    void hold(std::optional<double> celsius) { m_held = celsius; }

    // The reading at a moment of the profile, in milliseconds since it started.
    double celsiusAt(std::int64_t ms) const;

private:
    const SimClock &m_clock;
    std::uint64_t m_seed;
    std::int64_t m_start;
    bool m_failing = false;
    std::optional<double> m_held;
};
