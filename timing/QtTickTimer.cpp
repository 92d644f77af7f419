/*
 * Runs the ticks on one QTimer, dropping the earlier callback before connecting the new.
 */
#include "timing/QtTickTimer.h"

void QtTickTimer::start(int periodMs, std::function<void()> onTick)
{
    m_timer.disconnect();
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(onTick));
    m_timer.start(periodMs);
}

void QtTickTimer::stop()
{
    m_timer.stop();
}
