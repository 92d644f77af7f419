#pragma once

#include <cstdint>

// The time the simulation runs on, in milliseconds from an arbitrary origin. Injected everywhere so that a
// test can run an hour of the unit's life in a few milliseconds.
class SimClock
{
public:
    virtual ~SimClock() = default;
    virtual std::int64_t nowMs() const = 0;
};
