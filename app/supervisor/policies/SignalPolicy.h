#pragma once

#include <optional>

// Whether a unit's signal is good enough to connect it or to keep it connected. A unit the last scan did not
// list, or listed with a strength of 0 (the radio's "no reading"), is not.
class SignalPolicy
{
public:
    enum class Decision { Keep, Drop };

    static constexpr bool strongEnough(std::optional<int> rssi, int minRssi)
    {
        return rssi && *rssi != 0 && *rssi >= minRssi;
    }

    // For the connected unit: a weak one is put in standby and dropped.
    static constexpr Decision decide(std::optional<int> rssi, int minRssi)
    {
        return strongEnough(rssi, minRssi) ? Decision::Keep : Decision::Drop;
    }
};
