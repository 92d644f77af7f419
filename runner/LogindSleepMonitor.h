#pragma once

#include "timing/TickTimer.h"

#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class ConnectionSupervisor;
class QDBusServiceWatcher;

// Tells the application when the computer goes to sleep and wakes, from logind's PrepareForSleep signal on
// the system bus. While it watches, it holds a "delay" sleep inhibitor, so the sleep waits (at most logind's
// InhibitDelayMaxSec) until onSleep has run and the standby command had a moment to reach the unit; it takes
// a new one after waking. Every bus call is asynchronous. Without logind (another system, a test bus) it
// simply never reports anything, and asks for the inhibitor once logind shows up.
//
// A wake must never be missed for good, or the unit stays uncontrolled (and in standby): when logind gets a
// new owner during a sleep its PreparingForSleep property decides, and a watchdog on the monotonic clock
// wakes the application when it has kept running through a sleep for longer than entering one ever takes.
class LogindSleepMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.login1";
    static constexpr const char *kPath = "/org/freedesktop/login1";
    static constexpr const char *kInterface = "org.freedesktop.login1.Manager";
    // How long the inhibitor is kept after onSleep, for the standby command to be written.
    static constexpr int kReleaseDelayMs = 500;
    // How often the watchdog looks at the clock during a sleep.
    static constexpr int kWatchdogCheckMs = 5000;
    // Running time after PrepareForSleep(true) past which the sleep is taken to be over (or never to have
    // happened). The process runs on only until the system freezes it: the inhibitor delay (5 s by default)
    // and a few seconds of suspend entry. Time spent frozen (a gap between two checks well beyond their
    // period) does not count.
    static constexpr std::int64_t kSleepEntryLimitMs = 60000;

    // Milliseconds on a monotonic clock (any zero point).
    using Clock = std::function<std::int64_t()>;

    // Without a clock the host's steady clock is read; without a timer a Qt timer checks (the watchdog) or
    // lets the inhibitor go (release, kReleaseDelayMs after onSleep).
    explicit LogindSleepMonitor(Clock clock = {}, std::unique_ptr<TickTimer> watchdog = {},
                                std::unique_ptr<TickTimer> release = {}, QObject *parent = nullptr);
    ~LogindSleepMonitor() override;

    // Connects to the signal and asks for the inhibitor; false when there is no system bus.
    bool start();

    std::function<void()> onSleep;
    std::function<void()> onWake;

    bool holdsInhibitor() const { return m_inhibitor.isValid(); }
    bool asleep() const { return m_asleep; }

    // The monitor the runs use: sleep and wake go to the supervisor, with the user's standby choice.
    static std::unique_ptr<LogindSleepMonitor> forSupervisor(ConnectionSupervisor &supervisor,
                                                             Clock clock = {},
                                                             std::unique_ptr<TickTimer> watchdog = {},
                                                             std::unique_ptr<TickTimer> release = {});

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();
    void logindOwnerChanged(const QString &newOwner);
    void askWhetherStillPreparing();
    void checkWatchdog();
    void wake();

    Clock m_clock;
    std::unique_ptr<TickTimer> m_watchdog;
    QDBusServiceWatcher *m_logindWatcher = nullptr;
    QDBusUnixFileDescriptor m_inhibitor;
    std::unique_ptr<TickTimer> m_release;
    bool m_asking = false;
    bool m_asleep = false;
    // Counts sleeps, so an answer about an earlier one is not taken for the present one.
    std::uint64_t m_sleepSerial = 0;
    std::int64_t m_lastCheckMs = 0;
    std::int64_t m_runningAsleepMs = 0;
};
