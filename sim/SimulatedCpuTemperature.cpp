#include "sim/SimulatedCpuTemperature.h"

#include "sim/SimRandom.h"

#include <cmath>
#include <iterator>

namespace
{
struct Point {
    double seconds;
    double celsius;
};

// One cycle; the first and last points meet so cycles join without a step.
constexpr Point kProfile[] = {
    {0, 31},  {25, 33}, {29, 64},  {37, 67},  {41, 38},  {60, 35},  {63, 58},  {68, 55},
    {72, 37}, {95, 42}, {125, 86}, {140, 92}, {185, 95}, {195, 90}, {215, 52}, {240, 31},
};
constexpr double kJitter = 0.6;
constexpr std::int64_t kJitterPeriodMs = 500;
} // namespace

SimulatedCpuTemperature::SimulatedCpuTemperature(const SimClock &clock, std::uint64_t seed)
    : m_clock(clock), m_seed(seed), m_start(clock.nowMs())
{
}

double SimulatedCpuTemperature::readCelsius()
{
    if (m_failing)
        return 0.0;
    if (m_held)
        return *m_held;
    return celsiusAt(m_clock.nowMs() - m_start);
}

double SimulatedCpuTemperature::celsiusAt(std::int64_t ms) const
{
    if (ms < 0)
        ms = 0;
    const double t = static_cast<double>(ms % cycleMs) / 1000.0;
    double base = kProfile[0].celsius;
    for (auto it = std::begin(kProfile); std::next(it) != std::end(kProfile); ++it) {
        const auto &a = *it;
        const auto &b = *std::next(it);
        if (t >= a.seconds && t < b.seconds) {
            base = a.celsius + (b.celsius - a.celsius) * (t - a.seconds) / (b.seconds - a.seconds);
            break;
        }
    }
    // Sensor jitter held for half a second, keyed by the moment in the cycle so repeated reads and cycles
    // agree.
    const auto slot = static_cast<std::uint64_t>((ms % cycleMs) / kJitterPeriodMs);
    const double jitter = (SimRandom::hashUnit(m_seed, slot) * 2.0 - 1.0) * kJitter;
    return std::round((base + jitter) * 10.0) / 10.0;
}
