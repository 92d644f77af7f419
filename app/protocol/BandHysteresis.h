#pragma once

#include <cstddef>
#include <optional>
#include <span>

// Keeps the automatic controller in its band while the temperature hovers just below the band's lower
// edge. Bands are separated by ascending edges; an edge belongs to the band that starts there. The
// controller moves up as soon as the temperature reaches a higher band's edge, and back down only once
// the temperature is `degrees` below the lower edge of the band it is in, then straight to the band that
// holds the temperature (a fast fall or a jump crosses several bands at once). With 0 degrees it changes
// nothing. Plain C++ with no clock: one call per reading, and `reset` when a reading is missing.
class BandHysteresis
{
public:
    static constexpr double kMaxDegrees = 10.0;

    // The temperature to look the band up with: `celsius` itself, or the current band's lower edge while
    // the temperature is within `degrees` below it. `degrees` outside 0-10 is taken as its nearest bound.
    double apply(double celsius, std::span<const double> edges, double degrees);

    // Forget the band: the next reading chooses its band with no memory (after a missing reading, a change
    // of the tables or a manual mode).
    void reset() { m_band.reset(); }

    // The band chosen by the last call: the number of edges at or below the temperature looked up.
    std::optional<std::size_t> band() const { return m_band; }

    // The band that holds a temperature: the number of edges at or below it (0 below the first edge).
    static std::size_t bandOf(double celsius, std::span<const double> edges);

private:
    std::optional<std::size_t> m_band;
};
