#pragma once

#include <QDBusConnection>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class SimClock;
class TickTimer;

// What time a run lives in and which buses it talks on, for the headless and the window run alike. Left
// empty, the supervisor measures on the host's monotonic clock and ticks on a Qt timer, and the rest runs on
// the wall clock; tests inject a manual simulation clock, a monotonic clock for the supervisor (ms, any zero
// point), a timer they fire themselves and the central's clock (seconds since 1970).
struct RunEnvironment {
    SimClock *simClock = nullptr;
    std::function<std::int64_t()> clock;
    std::function<std::unique_ptr<TickTimer>()> makeTimer;
    // The timer of the sleep watchdog (which reads `clock`); a Qt timer when empty.
    std::function<std::unique_ptr<TickTimer>()> makeSleepWatchdogTimer;
    // The timer that lets the sleep inhibitor go once the standby command had its moment; a Qt timer when
    // empty.
    std::function<std::unique_ptr<TickTimer>()> makeSleepReleaseTimer;
    std::function<double()> bleClock;
    // Wall time for the temperature history (ms since 1970); the host's clock when empty.
    std::function<std::int64_t()> wallClock;
    // The bus the control interface is offered on; the user's session bus when empty.
    std::optional<QDBusConnection> controlBus;
    // The bus the window run's desktop notifications go to; the user's session bus when empty.
    std::optional<QDBusConnection> notificationBus;
};
