#pragma once

#include "sim/SimClock.h"

// A clock that only moves when told to.
class ManualSimClock : public SimClock
{
public:
    std::int64_t nowMs() const override { return m_now; }
    void advance(std::int64_t ms) { m_now += ms; }

private:
    std::int64_t m_now = 0;
};
