#pragma once

#include "app/supervisor/policies/SupervisorState.h"

#include <algorithm>
#include <cstdint>

// A connected unit that has not been heard from for 10 whole seconds is taken for lost; heard means a frame
// the decoder took in, so a unit that sends only garbage or cut-off frames is as silent as a mute one. The silence counts
// from the later of the connection and the last notification, so a unit that has not spoken yet is not
// dropped on the first tick after connecting.
class SilenceWatchdog
{
public:
    static constexpr std::int64_t kSilenceSeconds = 10;

    // Reports come about once a second: after this long without one that could be read, the readings held
    // are no longer current and are not shown as such.
    static constexpr std::int64_t kStaleSeconds = 3;

    static constexpr bool silent(const SupervisorState &state, std::int64_t now)
    {
        return SupervisorState::secondsBetween(lastHeard(state), now) >= kSilenceSeconds;
    }

    static constexpr bool stale(const SupervisorState &state, std::int64_t now)
    {
        return SupervisorState::secondsBetween(lastHeard(state), now) >= kStaleSeconds;
    }

private:
    // Only frames the decoder took count (lastReceiveTime): a unit that sends garbage is not heard.
    static constexpr std::int64_t lastHeard(const SupervisorState &state)
    {
        return std::max(state.lastReceiveTime, state.lastConnectedTime);
    }
};
