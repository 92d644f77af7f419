#include "app/supervisor/policies/AutomaticControlPolicy.h"

#include "app/unit/UnitGeneration.h"

AutomaticControlPolicy::ModeChoice AutomaticControlPolicy::modeToRun(const Restart &restart, bool holdOn,
                                                                     const std::optional<WakeMode> &wakeMode,
                                                                     const std::string &connectedName,
                                                                     const Fan &fan)
{
    if (holdOn) {
        return {};
    }
    if (restart.lastMode && restart.autoModeRestart) {
        // The remembered number is the unit's that was connected then; the unit connected now may speak the
        // other protocol, whose automatic mode has its own number and its own controller.
        return {automaticModeOf(unitGeneration(fan)), std::nullopt};
    }
    if (wakeMode && wakeMode->unit == connectedName) {
        // The automatic mode ran before the sleep; the unit may since have been put in standby or have lost
        // the link (and with it its reported mode and version).
        ModeChoice choice{wakeMode->mode, std::nullopt};
        if (!speaksNewProtocol(fan)) {
            choice.version = wakeMode->version;
        }
        return choice;
    }
    return {};
}

AutomaticControlPolicy::Decision AutomaticControlPolicy::decide(const Fan &fan, int missedReadings,
                                                                const SupervisorState &state,
                                                                std::int64_t now)
{
    const bool automatic = runsAutomaticMode(fan);
    const bool newProtocol = speaksNewProtocol(fan);
    // Without a CPU temperature the controller would see none (or 0 °C, no cooling at all) and leave the CPU
    // unprotected exactly when nothing watches it: after a few readings in a row, cool at full power.
    const bool noReading = !fan.cpuTemp && missedReadings >= kMissedReadingsForFullCooling;

    Decision decision;
    // Full cooling chosen together with the automatic mode (no reading then either) holds as well.
    decision.fullCooling = automatic && fan.fullCooling;
    if (automatic && noReading && !fan.fullCooling) {
        decision.fullCooling = true;
        decision.fullCoolingBegins = true;
    }
    if (!automatic) {
        return decision;
    }
    if (newProtocol) {
        decision.controllerRan = true;
        if (decision.fullCooling) {
            decision.step = {AutomaticStep::Kind::NewFullCooling, std::nullopt};
        } else if (fan.cpuTemp) {
            decision.step = {AutomaticStep::Kind::NewAutomatic, fan.cpuTemp};
        }
    } else if (oldControllerDue(state, now)) {
        decision.controllerRan = true;
        // Without a reading (and before the failsafe) the old controller keeps the unit's mode.
        decision.step = decision.fullCooling
                            ? AutomaticStep{AutomaticStep::Kind::OldFullCooling, std::nullopt}
                            : AutomaticStep{AutomaticStep::Kind::OldAutomatic, fan.cpuTemp};
    }
    return decision;
}

bool AutomaticControlPolicy::oldControllerDue(const SupervisorState &state, std::int64_t now)
{
    return SupervisorState::secondsBetween(state.lastAutoCommandTime, now) > kOldControllerSeconds;
}
