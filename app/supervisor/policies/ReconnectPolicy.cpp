#include "app/supervisor/policies/ReconnectPolicy.h"

#include "app/supervisor/policies/SignalPolicy.h"

ReconnectPolicy::Decision ReconnectPolicy::decide(const Situation &situation, const SupervisorState &state,
                                                  std::int64_t now)
{
    if (situation.autoConnect && !situation.autoName.empty()) {
        const std::int64_t elapsed = SupervisorState::secondsBetween(state.lastDisconnectTime, now);
        if (elapsed < kHoldOffSeconds) {
            return {Action::HoldOff, kHoldOffSeconds - elapsed, {}};
        }
    }
    if (situation.connected) {
        return {Action::Connected, 0, {}};
    }
    if (!situation.autoConnect) {
        return {Action::Off, 0, {}};
    }
    const bool scanDue = SupervisorState::secondsBetween(state.lastScanTime, now) > kScanSpacingSeconds;
    if (situation.scanListEmpty) {
        return {scanDue ? Action::Scan : Action::Wait, 0, {}};
    }
    if (!state.holdOn && SignalPolicy::strongEnough(situation.strength, situation.minRssi)) {
        return {Action::Connect, 0, situation.autoName};
    }
    // The radio lists a unit once per scan: without a new scan the list keeps the weak (or missing) reading
    // for ever and the unit is never reconnected when its signal comes back. A held unit is left alone.
    return {!state.holdOn && scanDue ? Action::RefuseAndRescan : Action::Refuse, 0, {}};
}

bool ReconnectPolicy::withinWakeGrace(std::int64_t wokeAt, std::int64_t now)
{
    return SupervisorState::secondsBetween(wokeAt, now) < kWakeGraceSeconds;
}
