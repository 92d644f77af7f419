#pragma once

#include "app/channels/CallStream.h"
#include "app/core/EventBus.h"
#include "app/protocol/StatusDecoder.h"
#include "app/supervisor/TickTimer.h"
#include "channel/Value.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>

class LocalMacMethod;
class NativeMethod;

// Keeps one cooling unit connected and under control for the whole run: reconnects the remembered unit,
// drops one whose signal is too weak or that has gone silent, polls the CPU temperature every 1.5 s, feeds
// the status menu, runs the automatic controller, and hands every notification to the decoder. It has no
// window of its own: the home page owns one, and so does the headless run.
class ConnectionSupervisor
{
public:
    // Milliseconds on a monotonic clock: every duration the supervisor measures (hold-off, scan and
    // mode-switch spacing, silence) reads it, so setting the system clock neither stretches nor skips one.
    // Only differences matter; the zero point is arbitrary.
    using Clock = std::function<std::int64_t()>;
    // The steady clock of the host, the clock used when none is given.
    static Clock monotonicClock();
    // Times that have never happened (no notification, no controller run yet): long before any clock reading.
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min() / 4;

    static constexpr int kTickMs = 1500;
    static constexpr std::int64_t kHoldOffSeconds = 5;
    static constexpr std::int64_t kScanSpacingSeconds = 5;   // "more than 5": at least 6 whole seconds
    static constexpr std::int64_t kOldControllerSeconds = 5; // likewise
    static constexpr std::int64_t kSilenceSeconds = 10;
    // After the computer wakes, a lost link is taken up again without the hold-off for this long.
    static constexpr std::int64_t kWakeGraceSeconds = 10;
    // Readings in a row without a CPU temperature after which the automatic mode cools at full power.
    static constexpr int kMissedReadingsForFullCooling = 3;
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

    // The home screen's start/standby control: records mode 0, toggles holdOn, sends standby and disconnects.
    void toggleStandby();

    // The computer is about to sleep: the tick rests until it wakes, and the unit is put in standby when
    // `standby` (the user's choice; otherwise it keeps running as it is).
    void prepareForSleep(bool standby);
    // The computer woke: the hold-off and the scan spacing are waived so the unit is reconnected at once, and
    // when the automatic mode was running before the sleep, its controller runs on the first tick the unit
    // is connected, which comes at once.
    void resumeFromSleep();
    bool sleeping() const { return m_sleeping; }

    // True while the automatic mode cools at full power for want of a CPU temperature (Global's Fan).
    static bool fullCooling();

    // Asked to redraw the page (language, font or account changed, or a unit connected).
    std::function<void()> onRebuild;

    // Handlers, public so a test can drive one step at a time.
    void tick();
    void handleReceive(const channel::Value &frame);
    void handleConnected(const channel::Value &argument);
    void handleDisconnected();
    void handleScanResult(const channel::Value &argument);
    void handleModeChange(const channel::Value &argument);

    // Unit name -> signal strength (dBm) from Global's scan list; entries whose "rssi" is not an integer are
    // left out.
    static std::map<std::string, int> strengthMap();

    bool holdOn = false;
    int receiveCount = 0;
    std::int64_t lastDisconnectTime = 0;
    std::int64_t lastScanTime = 0;
    std::int64_t lastAutoCommandTime = kNever;
    std::int64_t lastReceiveTime = kNever;
    // When the current connection was reported; the silence watchdog counts from the later of this and the
    // last notification.
    std::int64_t lastConnectedTime = kNever;

private:
    void continueTick(std::int64_t t);
    std::int64_t secondsSince(std::int64_t then) const;
    void log(const std::string &line);

    NativeMethod &m_native;
    LocalMacMethod &m_mac;
    Clock m_clock;
    std::unique_ptr<TickTimer> m_timer;
    StatusDecoder m_decoder;
    int m_missedReadings = 0;
    // The automatic mode that ran when the computer went to sleep, applied again after waking.
    struct WakeMode {
        std::string unit;
        int mode = 0;
        int version = 0;
    };
    std::optional<WakeMode> m_wakeMode;
    bool m_sleeping = false;
    bool m_reconnectAfterWake = false;
    std::int64_t m_wokeAt = kNever;

    Subscription m_bus;
    CallStream::Subscription m_receive;
    CallStream::Subscription m_scan;
    CallStream::Subscription m_connected;
    CallStream::Subscription m_disconnected;
    CallStream::Subscription m_modeChange;
    // Replies that arrive after the supervisor is gone must not reach it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
