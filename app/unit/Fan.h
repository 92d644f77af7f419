#pragma once

#include <optional>

// What the application knows about the connected cooling unit: hardware version (its protocol generation:
// UnitGeneration.h), reported and chosen mode, temperatures (whole °C as the unit sends them), powers and the
// host's CPU temperature. Global holds one; a fresh default Fan replaces it on every disconnection. The
// status-menu map of it is statusMenuRecord (app/core/StatusRecord.h).
struct Fan {
    std::optional<double> firmwareVersion1;
    std::optional<double> firmwareVersion2;
    int version = 0;
    int panelTemp = 0;
    // -1: no unit connected. Optional only so that "no value" stays representable for the status menu.
    std::optional<int> mode = -1;
    int lastMode = 0;
    int docTemp = 0;
    int movieTemp = 0;
    int experTemp = 0;
    int envTemp = 0;
    int hotTemp = 0;
    int waterPower = 0;
    int fanPower = 0;
    int letftPanelTemp = 0;
    int rightPanelTemp = 0;
    double power = 0.0;
    // Empty when the plug-in answered a text that is not a number; the automatic controller then does not
    // run.
    std::optional<double> cpuTemp = 0.0;
    // True while the automatic mode cools at full power for want of a CPU temperature (set by the automatic
    // controller's full-cooling step, cleared by the supervisor when a reading returns or the mode ends).
    // Not part of the status-menu map: the note the screens show is derived from it (Util::cpuNote).
    bool fullCooling = false;
    // Which of the strip's values the connected unit has reported since it connected (the record's 0 is a
    // default, not a reading, until then). Set by the status decoder; a fresh Fan has none.
    struct Reported {
        bool plates = false;
        bool ambientAndWater = false;
        bool powers = false;
    };
    Reported reported;
};
