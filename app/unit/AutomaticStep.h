#pragma once

#include "app/unit/Fan.h"
#include "app/unit/UnitGeneration.h"

#include <optional>

// One step of the automatic mode: which controller runs and from which CPU temperature. The supervisor's
// policy and the mode choice decide the step; UnitProtocol::run is the one place that turns it, with the
// Config and the scheme tables, into what is sent to the unit.
struct AutomaticStep {
    enum class Kind {
        None,           // nothing is sent
        OldAutomatic,   // old protocol: the named mode whose band holds cpuTemp (none without a reading)
        OldFullCooling, // old protocol: the expert mode
        NewAutomatic,   // new protocol: the scheme tables' values for cpuTemp
        NewFullCooling, // new protocol: the hottest band of the selected tables
    };

    Kind kind = Kind::None;
    // The automatic kinds: the CPU temperature the controller works from.
    std::optional<double> cpuTemp;

    bool operator==(const AutomaticStep &) const = default;

    // The step that starts the automatic mode the user has just chosen: the controller of the unit's
    // generation with the current CPU temperature, at full cooling while there is none. On the old protocol
    // the controller switches modes, which must keep their spacing: none when it is not due.
    static constexpr AutomaticStep whenChosen(const Fan &fan, bool oldControllerDue)
    {
        if (speaksNewProtocol(fan)) {
            return fan.cpuTemp ? AutomaticStep{Kind::NewAutomatic, fan.cpuTemp}
                               : AutomaticStep{Kind::NewFullCooling, std::nullopt};
        }
        if (!oldControllerDue) {
            return {};
        }
        return fan.cpuTemp ? AutomaticStep{Kind::OldAutomatic, fan.cpuTemp}
                           : AutomaticStep{Kind::OldFullCooling, std::nullopt};
    }
};
