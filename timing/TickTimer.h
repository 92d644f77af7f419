#pragma once

#include <functional>

// A periodic timer, injected so tests can fire ticks themselves.
class TickTimer
{
public:
    virtual ~TickTimer() = default;
    virtual void start(int periodMs, std::function<void()> onTick) = 0;
    virtual void stop() = 0;
};
