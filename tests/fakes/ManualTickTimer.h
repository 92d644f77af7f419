#pragma once

#include "timing/TickTimer.h"

#include <functional>

// A tick timer that fires only when the test says so.
class ManualTickTimer : public TickTimer
{
public:
    void start(int periodMs, std::function<void()> onTick) override
    {
        period = periodMs;
        fire = std::move(onTick);
        running = true;
    }
    void stop() override { running = false; }

    int period = 0;
    bool running = false;
    std::function<void()> fire;
};
