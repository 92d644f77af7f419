#pragma once

#include "app/supervisor/policies/SupervisorState.h"
#include "app/unit/AutomaticStep.h"
#include "app/unit/Fan.h"

#include <cstdint>
#include <optional>
#include <string>

// What the automatic mode does on a tick with the unit connected: which mode the unit's record is taken to
// run (the remembered mode, or the one that ran before the computer slept), which controller command goes
// out (AutomaticStep: the new protocol's every tick, the old protocol's mode switch at most every 6 whole
// seconds), and the failsafe that cools at full power when there has been no CPU temperature for a few
// readings.
class AutomaticControlPolicy
{
public:
    // "More than 5": an old-protocol unit's mode is switched at most every 6 whole seconds.
    static constexpr std::int64_t kOldControllerSeconds = 5;
    // Readings in a row without a CPU temperature after which the automatic mode cools at full power.
    static constexpr int kMissedReadingsForFullCooling = 3;

    // The automatic mode that ran when the computer went to sleep, applied again after waking.
    struct WakeMode {
        std::string unit;
        int mode = 0;
        int version = 0;
    };

    // The remembered automatic mode and whether it is applied now: once after each connection with
    // "autoModeRestart" on, when the unit has said which protocol it speaks. The user's choices hold between two
    // connections.
    struct Restart {
        std::optional<int> lastMode;
        bool autoModeRestart = false;
    };

    // What to write into the unit's record before the controller looks at it; empty fields stay as they are.
    struct ModeChoice {
        std::optional<int> lastMode;
        std::optional<int> version;
    };

    static ModeChoice modeToRun(const Restart &restart, bool holdOn, const std::optional<WakeMode> &wakeMode,
                                const std::string &connectedName, const Fan &fan);

    struct Decision {
        // What the controller does on this tick (UnitProtocol::run carries it out).
        AutomaticStep step;
        // The record's full-cooling flag after this tick.
        bool fullCooling = false;
        // The failsafe engages on this tick (worth one log line, not one per tick).
        bool fullCoolingBegins = false;
        // The controller ran: its time is the start of the old protocol's spacing.
        bool controllerRan = false;
    };

    static Decision decide(const Fan &fan, int missedReadings, const SupervisorState &state,
                           std::int64_t now);

    // Whether an old-protocol unit's mode may be switched again.
    static bool oldControllerDue(const SupervisorState &state, std::int64_t now);
};
