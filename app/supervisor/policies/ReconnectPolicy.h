#pragma once

#include "app/supervisor/policies/SupervisorState.h"

#include <cstdint>
#include <optional>
#include <string>

// Whether, on this tick, the remembered unit is connected, a scan is asked for, or nothing happens: the
// hold-off after a disconnection, the spacing of scans and the hold the user put on the unit.
class ReconnectPolicy
{
public:
    static constexpr std::int64_t kHoldOffSeconds = 5;
    // "More than 5": scans are at least 6 whole seconds apart.
    static constexpr std::int64_t kScanSpacingSeconds = 5;
    // After the computer wakes, a lost link is taken up again without the hold-off for this long.
    static constexpr std::int64_t kWakeGraceSeconds = 10;

    // What the tick sees of the configuration and the radio.
    struct Situation {
        bool autoConnect = false;
        // The remembered unit ("blueAutoConnectName"), empty when none.
        std::string autoName;
        bool connected = false;
        bool scanListEmpty = true;
        // The remembered unit's strength in the last scan, empty when it was not listed with an integer.
        std::optional<int> strength;
        int minRssi = 0;
    };

    enum class Action {
        // Too soon after a disconnection: the tick ends here, connected or not.
        HoldOff,
        // A unit is connected: the signal policy and the controller take over.
        Connected,
        // Automatic connection is off: nothing to do.
        Off,
        Connect,
        // Held, or the signal is too weak: not connected.
        Refuse,
        // Refused, and the last scan is old enough to ask for a fresh strength.
        RefuseAndRescan,
        // Nothing listed yet: scan.
        Scan,
        // Nothing listed and the last scan is too recent.
        Wait,
    };

    struct Decision {
        Action action = Action::Wait;
        // HoldOff: whole seconds still to wait.
        std::int64_t secondsLeft = 0;
        // Connect: the unit to connect.
        std::string name;
    };

    static Decision decide(const Situation &situation, const SupervisorState &state, std::int64_t now);

    // A link reported lost this soon after waking went down with the sleep: it is taken up without hold-off.
    static bool withinWakeGrace(std::int64_t wokeAt, std::int64_t now);
};
