#pragma once

#include <optional>

// Whether a unit's signal is good enough to connect it or to keep it connected. To connect, a unit must have
// been listed by the last scan with a measured strength at or above the minimum; 0 is the radio's "no
// reading". A connected unit is dropped only for a measured strength below the minimum: it stops advertising
// once connected, so a scan that does not list it (or lists it without a reading) says nothing about its
// link, and dropping it then would stop the cooling on every refresh of the device list.
class SignalPolicy
{
public:
    enum class Decision { Keep, Drop };

    static constexpr bool measured(std::optional<int> rssi) { return rssi && *rssi != 0; }

    static constexpr bool strongEnough(std::optional<int> rssi, int minRssi)
    {
        return measured(rssi) && *rssi >= minRssi;
    }

    // For the connected unit: a measured weak one is put in standby and dropped; an unknown strength keeps it.
    static constexpr Decision decide(std::optional<int> rssi, int minRssi)
    {
        return measured(rssi) && *rssi < minRssi ? Decision::Drop : Decision::Keep;
    }
};
