#include "runner/StatusLineGate.h"

#include <cmath>

bool StatusLineGate::changed(const Observation &now) const
{
    const Observation &was = *m_printed;
    if (now.mode != was.mode || now.connected != was.connected || now.alerts != was.alerts ||
        now.temperatures.size() != was.temperatures.size()) {
        return true;
    }
    for (std::size_t i = 0; i < now.temperatures.size(); ++i) {
        const auto &a = now.temperatures[i];
        const auto &b = was.temperatures[i];
        if (a.has_value() != b.has_value() || (a && std::fabs(*a - *b) >= 1.0)) {
            return true;
        }
    }
    return false;
}

bool StatusLineGate::pass(const Observation &now, std::int64_t nowMs)
{
    if (m_everyUpdate) {
        return true;
    }
    if (m_printed && !changed(now) && nowMs - m_printedAtMs < kQuietPeriodMs) {
        return false;
    }
    m_printed = now;
    m_printedAtMs = nowMs;
    return true;
}
