#pragma once

#include <cstdint>
#include <limits>

// What the supervisor remembers from one tick to the next: the user's hold and the times of the last
// disconnection, scan, controller command, notification and connection, all in milliseconds on the
// supervisor's monotonic clock. The policies read it; only the supervisor writes it.
struct SupervisorState {
    // Times that have never happened (no notification, no controller run yet): long before any clock reading.
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min() / 4;

    // Whole seconds from `then` to `now`, truncated toward zero: every spacing is counted in them.
    static constexpr std::int64_t secondsBetween(std::int64_t then, std::int64_t now)
    {
        return (now - then) / 1000;
    }

    // The user put the unit in standby from the home screen: it is not reconnected until toggled back or
    // connected by hand.
    bool holdOn = false;
    int receiveCount = 0;
    std::int64_t lastDisconnectTime = 0;
    std::int64_t lastScanTime = 0;
    std::int64_t lastAutoCommandTime = kNever;
    // When the last frame the decoder took in arrived (frames it ignored do not count).
    std::int64_t lastReceiveTime = kNever;
    // When the current connection was reported; the silence watchdog counts from the later of this and the
    // last notification.
    std::int64_t lastConnectedTime = kNever;
    // How many times the silence watchdog has dropped a unit in this run; the alerts watch it grow.
    int silenceDrops = 0;
    // Links in a row that ended because a write to the unit failed; back to 0 once a link works.
    int writeFailedLinks = 0;
    // When the last mode switch the user chose went to the unit (the switches' spacing counts from it).
    std::int64_t lastModeSwitchTime = kNever;
};
