#pragma once

#include "app/core/Alert.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Decides when the user is told about a condition, from one observation per supervisor tick: each condition
// has episodes (it begins, it ends), one notice per episode at most, never two notices of one condition less
// than a minute apart, and nothing for what is not known yet (a unit that has not connected in this run is
// not lost, a water temperature nobody reported is not hot). Plain C++: the runs turn its notices into
// notifications and log lines.
class AlertMonitor
{
public:
    // Milliseconds on a monotonic clock; only differences matter.
    using Clock = std::function<std::int64_t()>;

    static constexpr std::int64_t kLostMs = 30'000;
    static constexpr std::int64_t kMinGapMs = 60'000;
    static constexpr std::int64_t kSilenceWindowMs = 10 * 60'000;
    static constexpr int kSilenceDrops = 2;
    // Links in a row that ended because writes to the unit failed.
    static constexpr int kWriteFailedLinks = 3;
    static constexpr double kDefaultWaterThreshold = 40.0;
    // A hot-water episode ends only this far below the threshold, so a reading that wobbles around it is one
    // episode.
    static constexpr double kWaterHysteresis = 2.0;

    struct Switches {
        // Every alert is on until the user turns it off.
        std::array<bool, kAlerts.size()> enabled = [] {
            std::array<bool, kAlerts.size()> all{};
            all.fill(true);
            return all;
        }();
        double waterThreshold = kDefaultWaterThreshold;

        bool on(Alert alert) const { return enabled[alertIndex(alert)]; }
    };

    // What the run sees on one tick.
    struct Observation {
        // The supervisor is meant to keep the remembered unit connected: automatic connection on with a
        // remembered unit, no standby hold, the computer awake.
        bool unitExpected = false;
        bool connected = false;
        // The automatic mode cools at full power for want of a CPU temperature.
        bool fullCooling = false;
        bool condensationRisk = false;
        // Only while a connected unit reports one.
        std::optional<double> waterTemperature;
        // How many times the silence watchdog has dropped a unit in this run (a running count).
        int silenceDrops = 0;
        // How many links in a row have ended because writes to the unit failed (0 once one works).
        int writeFailedLinks = 0;
    };

    struct Notice {
        Alert alert;
        // False only for the unit-lost alert's second notice: the unit is back.
        bool raised = true;

        bool operator==(const Notice &) const = default;
    };

    explicit AlertMonitor(Clock clock);

    // Takes one observation and answers the notices due now, in the order of kAlerts.
    std::vector<Notice> observe(const Observation &observation, const Switches &switches);

    bool active(Alert alert) const { return m_conditions[alertIndex(alert)].active; }
    // The active conditions, in the order of kAlerts.
    std::vector<Alert> activeAlerts() const;

private:
    struct Condition {
        bool active = false;
        // The user was told of the current (or, for the unit-lost alert, the last) episode.
        bool told = false;
        std::int64_t lastNotice = 0;
        bool noticed = false;
    };

    bool gapElapsed(const Condition &condition, std::int64_t now) const;
    void updateLost(const Observation &observation, std::int64_t now);
    void updateWater(const Observation &observation, const Switches &switches);
    void updateSilence(const Observation &observation, std::int64_t now);

    Clock m_clock;
    std::array<Condition, kAlerts.size()> m_conditions{};
    // Whether a unit has been connected in this run: before that, a missing unit is not a lost one.
    bool m_seenConnected = false;
    std::optional<std::int64_t> m_missingSince;
    bool m_lost = false;
    bool m_waterHot = false;
    int m_silenceDrops = 0;
    std::deque<std::int64_t> m_dropTimes;
};
