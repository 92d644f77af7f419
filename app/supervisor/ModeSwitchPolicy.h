#pragma once

#include "app/protocol/ModeSwitchOutcome.h"
#include "app/supervisor/policies/SupervisorState.h"
#include "app/unit/Fan.h"
#include "app/unit/Modes.h"
#include "app/unit/UnitGeneration.h"

#include <cstdint>
#include <optional>

// Whether a mode the user chose (status menu numbering, 0 document … 3 automatic) goes to the unit. Nothing
// goes out without a unit; a mode the unit already runs is not sent again; and switches are spaced, so a
// script or a stuck key cannot flood the link with writes.
class ModeSwitchPolicy
{
public:
    // At most four switches a second.
    static constexpr std::int64_t kSpacingMs = 250;

    // Empty: go ahead and switch. Otherwise the outcome to answer with; nothing is sent.
    static std::optional<ModeSwitchOutcome> refusal(int mode, bool connected, const Fan &fan,
                                                    const SupervisorState &state, std::int64_t now)
    {
        using Kind = ModeSwitchOutcome::Kind;
        if (!unit::menuMode(mode)) {
            return ModeSwitchOutcome{Kind::UnknownMode, "mode " + std::to_string(mode) + " is not 0 to 3"};
        }
        const std::string name = ModeSwitchOutcome::modeName(mode);
        if (!connected) {
            return ModeSwitchOutcome{Kind::NotConnected, "no unit is connected; " + name + " mode not sent"};
        }
        const int wanted = speaksNewProtocol(fan) ? mode + 1 : mode;
        if (fan.mode == wanted && fan.lastMode == wanted) {
            return ModeSwitchOutcome{Kind::AlreadyRunning, name + " mode already running; nothing sent"};
        }
        if (now - state.lastModeSwitchTime < kSpacingMs) {
            return ModeSwitchOutcome{Kind::TooFast, "another mode switch went out less than " +
                                                        std::to_string(kSpacingMs) + " ms ago; " + name +
                                                        " mode not sent, try again in a moment"};
        }
        return std::nullopt;
    }
};
