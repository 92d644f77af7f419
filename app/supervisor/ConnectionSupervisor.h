#pragma once

#include "app/channels/CallStream.h"
#include "app/core/EventBus.h"
#include "app/core/LogUtil.h"
#include "app/protocol/ModeSwitchOutcome.h"
#include "app/supervisor/policies/AutomaticControlPolicy.h"
#include "app/supervisor/policies/ReconnectPolicy.h"
#include "app/supervisor/policies/SupervisorState.h"
#include "timing/TickTimer.h"
#include "app/unit/Fan.h"
#include "channel/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class LocalMacMethod;
class NativeMethod;

// Keeps one cooling unit connected and under control for the whole run: reconnects the remembered unit,
// drops one whose signal is too weak or that has gone silent, polls the CPU temperature every 1.5 s, feeds
// the status menu, runs the automatic controller, and hands every notification to the decoder. It has no
// window of its own: the home page owns one, and so does the headless run. The decisions are the policies'
// (ReconnectPolicy, SignalPolicy, AutomaticControlPolicy, SilenceWatchdog); the supervisor carries them out,
// the automatic steps and the decoding through NativeMethod's UnitProtocol.
class ConnectionSupervisor
{
public:
    // Milliseconds on a monotonic clock: every duration the supervisor measures (hold-off, scan and
    // mode-switch spacing, silence) reads it, so setting the system clock neither stretches nor skips one.
    // Only differences matter; the zero point is arbitrary.
    using Clock = std::function<std::int64_t()>;
    // The steady clock of the host, the clock used when none is given.
    static Clock monotonicClock();

    static constexpr int kTickMs = 1500;
    // A link up this long works: links lost to failing writes before it no longer count as in a row.
    static constexpr std::int64_t kWorkingLinkSeconds = 30;
    // The hold-off is the reconnect policy's; named here too for the runs that wait it out.
    static constexpr std::int64_t kHoldOffSeconds = ReconnectPolicy::kHoldOffSeconds;
    // Outside this range (and exactly 0, the plug-in's "no reading") a CPU reading is no reading.
    static constexpr double kLowestCpuReading = -20.0;
    static constexpr double kHighestCpuReading = 150.0;
    static bool isCpuReading(double celsius);

    ConnectionSupervisor(NativeMethod &native, LocalMacMethod &mac, Clock clock,
                         std::unique_ptr<TickTimer> timer);
    ~ConnectionSupervisor();
    ConnectionSupervisor(const ConnectionSupervisor &) = delete;
    ConnectionSupervisor &operator=(const ConnectionSupervisor &) = delete;

    // Subscribes to the bus and the plug-in's streams and starts the tick.
    void init();
    // Cancels the subscriptions and the tick (the mode-change listener stays, as it always has).
    void dispose();

    // The home screen's start/standby control. Standby records mode 0, holds the unit off, sends standby and
    // disconnects; start lifts the hold, and the unit, once connected again, runs the mode it ran before.
    void toggleStandby();

    // The computer is about to sleep: the tick rests until it wakes, and the unit is put in standby when
    // `standby` (the user's choice; otherwise it keeps running as it is).
    void prepareForSleep(bool standby);
    // The computer woke: the hold-off and the scan spacing are waived so the unit is reconnected at once, and
    // when the automatic mode was running before the sleep, its controller runs on the first tick the unit
    // is connected, which comes at once.
    void resumeFromSleep();
    bool sleeping() const { return m_sleeping; }

    // The user's hold from the home screen's start/standby control (its label follows it).
    bool holdOn() const { return m_state.holdOn; }
    // What the supervisor remembers between ticks, for the runs that watch it. Tests that need to set it
    // go through ConnectionSupervisorTestPeer (tests/app/supervisor), the one way in.
    const SupervisorState &state() const { return m_state; }

    // True while the automatic mode cools at full power for want of a CPU temperature (Global's Fan).
    static bool fullCooling();

    // Global's Fan as the status shows it: while the connected unit has sent nothing the decoder could take
    // for a few seconds, its readings are those of no unit (its kind and mode stay).
    Fan shownFan();

    // Asked to redraw the page (language, font or account changed, or a unit connected).
    std::function<void()> onRebuild;

    // Handlers, public so a test can drive one step at a time.
    void tick();
    void handleReceive(const channel::Value &frame);
    void handleConnected(const channel::Value &argument);
    // "disConnected"; a "reason" in the argument (a write failed) counts toward the write-errors alert.
    void handleDisconnected(const channel::Value &argument = {});
    void handleScanResult(const channel::Value &argument);
    // The status menu's mode choice; the outcome goes back to the menu as the call's reply.
    ModeSwitchOutcome handleModeChange(const channel::Value &argument);

    // Unit name -> signal strength (dBm) from Global's scan list; entries whose "rssi" is not an integer are
    // left out.
    static std::map<std::string, int> strengthMap();

private:
    friend class ConnectionSupervisorTestPeer;

    void continueTick(std::int64_t t);
    void feedStatusMenu();
    // Carries out the reconnect policy's decision; true when a unit is connected and the tick goes on.
    bool reconnect(std::int64_t now, const std::map<std::string, int> &strengths);
    // The signal policy, the automatic mode and the silence watchdog for the connected unit. `t` is when the
    // tick began (the controller's time), `now` when its CPU reading came back (the policies' time).
    void controlConnectedUnit(std::int64_t t, std::int64_t now, const std::map<std::string, int> &strengths);
    // Plug-in log lines: diagnostics (debug), events a user would want in the journal (info) and trouble.
    void log(const std::string &line);
    // Back from the user's standby, once the unit has reported its mode (and with it its protocol): the mode it
    // ran before the standby, the automatic mode by the unit's protocol.
    void restoreAfterStandby(Fan &fan);
    void noteLinkEnd(const channel::Value &argument);
    void log(const std::string &line, LogUtil::Level level);

    NativeMethod &m_native;
    LocalMacMethod &m_mac;
    Clock m_clock;
    std::unique_ptr<TickTimer> m_timer;
    SupervisorState m_state;
    int m_missedReadings = 0;
    // The automatic mode that ran when the computer went to sleep, applied again after waking.
    std::optional<AutomaticControlPolicy::WakeMode> m_wakeMode;
    bool m_sleeping = false;
    bool m_staleLogged = false;
    bool m_reconnectAfterWake = false;
    std::int64_t m_wokeAt = SupervisorState::kNever;
    // Set by each connection until the unit has reported its mode: the remembered automatic mode is due.
    bool m_restartDue = false;
    // The mode the unit ran when the user put it in standby; it runs it again when it is next connected.
    std::optional<AutomaticControlPolicy::WakeMode> m_beforeStandby;
    bool m_beforeStandbyDue = false;
    // The unit's power and parameter reads go out with the first notification of each connection.
    bool m_readsDue = true;

    Subscription m_bus;
    CallStream::Subscription m_receive;
    CallStream::Subscription m_scan;
    CallStream::Subscription m_connected;
    CallStream::Subscription m_disconnected;
    CallStream::Subscription m_modeChange;
    // Replies that arrive after the supervisor is gone must not reach it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
