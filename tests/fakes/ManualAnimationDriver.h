#pragma once

#include <QAbstractAnimation>

// Drives every Qt animation of the process from the test: animations stand still until advance() moves
// their clock. Installed for its lifetime.
class ManualAnimationDriver : public QAnimationDriver
{
public:
    ManualAnimationDriver() { install(); }
    ~ManualAnimationDriver() override { uninstall(); }

    void advanceBy(qint64 ms)
    {
        m_elapsed += ms;
        advanceAnimation();
    }
    qint64 elapsed() const override { return m_elapsed; }

protected:
    void start() override { QAnimationDriver::start(); }
    void stop() override { QAnimationDriver::stop(); }

private:
    qint64 m_elapsed = 0;
};
