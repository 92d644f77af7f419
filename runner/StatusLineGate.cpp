/*
 * Decides which status updates a quiet run prints by comparing each one with the last printed
 * update, not with the last one seen. pass() asks stateChanged() and warmerOrCooler(), then the
 * clock, and calls remember() only when it lets an update through. Slow drift therefore adds up
 * until it is large enough to print.
 */
#include "runner/StatusLineGate.h"

#include <cmath>

bool StatusLineGate::stateChanged(const Observation &now) const
{
    const Observation &was = *m_printed;
    return now.mode != was.mode || now.connected != was.connected || now.alerts != was.alerts;
}

bool StatusLineGate::warmerOrCooler(const Observation &now) const
{
    // Needs a printed update to compare with; pass() checks m_printed before calling this.
    const Observation &was = *m_printed;
    if (now.temperatures.size() != was.temperatures.size()) {
        return true;
    }
    for (std::size_t i = 0; i < now.temperatures.size(); ++i) {
        const auto &a = now.temperatures[i];
        const auto &b = was.temperatures[i];
        if (a.has_value() != b.has_value()) {
            return true;
        }
        if (!a) {
            continue;
        }
        const double delta = *a - *b;
        const int direction = i < m_directions.size() ? m_directions[i] : 0;
        const bool onwards = direction == 0 || (delta > 0) == (direction > 0);
        // After 40 then 41 were printed, the direction is +1: 42 passes, 40 does not, and 39 does.
        if (std::fabs(delta) >= (onwards ? 1.0 : 2.0)) {
            return true;
        }
    }
    return false;
}

void StatusLineGate::remember(const Observation &now, std::int64_t nowMs)
{
    if (m_printed && m_printed->temperatures.size() == now.temperatures.size()) {
        m_directions.resize(now.temperatures.size(), 0);
        for (std::size_t i = 0; i < now.temperatures.size(); ++i) {
            const auto &a = now.temperatures[i];
            const auto &b = m_printed->temperatures[i];
            // An equal or missing reading keeps the earlier direction.
            if (a && b && *a != *b) {
                m_directions[i] = *a > *b ? 1 : -1;
            }
        }
    } else {
        m_directions.assign(now.temperatures.size(), 0);
    }
    m_printed = now;
    m_printedAtMs = nowMs;
}

bool StatusLineGate::pass(const Observation &now, std::int64_t nowMs)
{
    if (m_everyUpdate) {
        return true;
    }
    if (m_printed && !stateChanged(now) && !warmerOrCooler(now) && nowMs - m_printedAtMs < kQuietPeriodMs) {
        return false;
    }
    // A line printed for another reason, such as the elapsed minute, also moves the baseline and
    // may turn a direction.
    remember(now, nowMs);
    return true;
}
