#pragma once

#include "app/supervisor/policies/SupervisorState.h"

#include <algorithm>
#include <cstdint>

// A connected unit that has not been heard from for 10 whole seconds is taken for lost. The silence counts
// from the later of the connection and the last notification, so a unit that has not spoken yet is not
// dropped on the first tick after connecting.
class SilenceWatchdog
{
public:
    static constexpr std::int64_t kSilenceSeconds = 10;

    static constexpr bool silent(const SupervisorState &state, std::int64_t now)
    {
        const std::int64_t lastHeard = std::max(state.lastReceiveTime, state.lastConnectedTime);
        return SupervisorState::secondsBetween(lastHeard, now) >= kSilenceSeconds;
    }
};
