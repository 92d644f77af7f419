/*
 * Remembers the band chosen by the previous call, so that a falling reading can be held at that
 * band's lower edge.
 */
#include "app/protocol/BandHysteresis.h"

#include <algorithm>
#include <cmath>

std::size_t BandHysteresis::bandOf(double celsius, std::span<const double> edges)
{
    return static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), celsius) - edges.begin());
}

double BandHysteresis::apply(double celsius, std::span<const double> edges, double degrees)
{
    if (std::isnan(celsius)) {
        m_band.reset();
        return celsius;
    }
    degrees = std::isnan(degrees) ? 0.0 : std::clamp(degrees, 0.0, kMaxDegrees);
    const std::size_t band = bandOf(celsius, edges);
    if (m_band && *m_band <= edges.size() && band < *m_band && *m_band > 0) {
        const double lowerEdge = edges[*m_band - 1];
        // With edges 10, 20, 30 and 3 degrees, band 2 turns 18 into 20, while 17 drops to band 1.
        if (celsius > lowerEdge - degrees)
            return lowerEdge; // still in the band it is in
    }
    m_band = band;
    return celsius;
}
