#pragma once

#include "app/unit/Fan.h"

// The two generations of the cooling unit's protocol. The unit says which it speaks in the hardware version
// of its status reports (`Fan.version`): 0 for the first units (old protocol: the mode lives in the status
// frame, set-points go as whole mode commands, modes numbered 0 to 3), any other value for the later ones
// (new protocol: parameter blocks and the 0x84 automatic command, modes numbered 1 to 9). Every decision that
// depends on the generation asks here.
enum class UnitGeneration { Old, New };

constexpr UnitGeneration unitGeneration(int hardwareVersion)
{
    return hardwareVersion > 0 ? UnitGeneration::New : UnitGeneration::Old;
}

constexpr UnitGeneration unitGeneration(const Fan &fan)
{
    return unitGeneration(fan.version);
}

constexpr bool speaksNewProtocol(const Fan &fan)
{
    return unitGeneration(fan) == UnitGeneration::New;
}

// The number of the automatic mode in the unit's reports and in `Fan.lastMode`.
constexpr int automaticModeOf(UnitGeneration generation)
{
    return generation == UnitGeneration::New ? 4 : 3;
}

// Whether the mode a record carries is the automatic mode of a unit of the given hardware version.
constexpr bool isAutomaticMode(int mode, int hardwareVersion)
{
    return mode == automaticModeOf(unitGeneration(hardwareVersion));
}

// Whether the unit last chose (or was put in) the automatic mode.
constexpr bool runsAutomaticMode(const Fan &fan)
{
    return isAutomaticMode(fan.lastMode, fan.version);
}
