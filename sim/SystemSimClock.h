#pragma once

#include "sim/SimClock.h"

#include <QElapsedTimer>

// Wall-clock time for the interactive simulated run (monotonic, starts at 0).
class SystemSimClock : public SimClock
{
public:
    SystemSimClock() { m_timer.start(); }
    std::int64_t nowMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};
