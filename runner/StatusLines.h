#pragma once

#include "channel/Value.h"

#include <array>
#include <string>

struct StatusReading;

// The status menu's texts: the status item's title (the CPU temperature) and the six status lines (mode,
// ambient and water, left plate, right plate, plates, total power), as launch texts or built from the
// application's "updateFan" record.
struct StatusLines {
    static constexpr int kFirstTag = 1000;

    std::string title;
    std::array<std::string, 6> lines;
    // The current mode's name as the record gives it (translated), empty when it gives none.
    std::string modeName;

    static StatusLines atLaunch();
    // A value of the wrong kind shows as 0, 0.0 or the empty text; other keys are ignored. A "cpuNote" text
    // (the application has no CPU temperature) is the title instead of the temperature.
    static StatusLines fromRecord(const channel::Value &record);
    static StatusLines fromReading(const StatusReading &reading);

    // The title and the six lines in tag order, joined by " | " (the headless run prints this).
    std::string joined() const;
};
