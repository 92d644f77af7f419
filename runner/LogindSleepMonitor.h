#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>
#include <memory>

class ConnectionSupervisor;
class QTimer;

// Tells the application when the computer goes to sleep and wakes, from logind's PrepareForSleep signal on
// the system bus. While it watches, it holds a "delay" sleep inhibitor, so the sleep waits (at most logind's
// InhibitDelayMaxSec) until onSleep has run and the standby command had a moment to reach the unit; it takes
// a new one after waking. Every bus call is asynchronous. Without logind (another system, a test bus) it
// simply never reports anything.
class LogindSleepMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.login1";
    static constexpr const char *kPath = "/org/freedesktop/login1";
    static constexpr const char *kInterface = "org.freedesktop.login1.Manager";
    // How long the inhibitor is kept after onSleep, for the standby command to be written.
    static constexpr int kReleaseDelayMs = 500;

    explicit LogindSleepMonitor(QObject *parent = nullptr);
    ~LogindSleepMonitor() override;

    // Connects to the signal and asks for the inhibitor; false when there is no system bus.
    bool start();

    std::function<void()> onSleep;
    std::function<void()> onWake;

    bool holdsInhibitor() const { return m_inhibitor.isValid(); }

    // The monitor the runs use: sleep and wake go to the supervisor, with the user's standby choice.
    static std::unique_ptr<LogindSleepMonitor> forSupervisor(ConnectionSupervisor &supervisor);

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();

    QDBusUnixFileDescriptor m_inhibitor;
    QTimer *m_release;
    bool m_asking = false;
};
