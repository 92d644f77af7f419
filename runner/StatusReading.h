#pragma once

#include "channel/Value.h"

#include <cstdint>
#include <optional>
#include <string>

struct Fan;

// What one "updateFan" record of the status-menu channel says, read once for everything in the run that acts
// on it (the status texts, the control interface, the status line's gate, the tray's warning). A value of
// the wrong kind reads as 0, 0.0 or the empty text, as a missing one does.
struct StatusReading {
    // No value when the record carries none (no CPU reading); cpuNote then may say why.
    std::optional<double> cpuTemp;
    std::string cpuNote;
    // The mode the unit reports; no value before it has reported one (or without a unit).
    std::optional<int> mode;
    std::string modeName;
    // Whole °C as the record gives them.
    std::int64_t envTemp = 0;
    std::int64_t hotTemp = 0;
    std::int64_t letftPanelTemp = 0;
    std::int64_t rightPanelTemp = 0;
    std::int64_t panelTemp = 0;
    double power = 0.0;

    static StatusReading fromRecord(const channel::Value &record);

    // Whether the record carries a mode the unit reported (-1 counts as none).
    bool unitReported() const { return mode && *mode != -1; }
    // The readings as a unit record, for the rules that take one (the condensation warning).
    Fan fan() const;
};
