#pragma once

#include "timing/TickTimer.h"

#include <QTimer>

// TickTimer on a QTimer of the event loop.
class QtTickTimer : public TickTimer
{
public:
    void start(int periodMs, std::function<void()> onTick) override;
    void stop() override;

private:
    QTimer m_timer;
};
