#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Which status updates a quiet run prints: one when something a user would notice has changed since the
// last printed line (the mode, the connection, the active alerts, a temperature by a whole degree or more)
// and otherwise one a minute, so a steady run writes 60 lines an hour rather than one every 1.5 s. A
// temperature counts when it has gone on a degree the way it last went, or two degrees back: a reading on
// the edge of a degree flickers between its two neighbours, which a user would not call a change. A run that
// prints every update lets every one through.
class StatusLineGate
{
public:
    static constexpr std::int64_t kQuietPeriodMs = 60'000;

    struct Observation {
        // The mode line as shown, and the title when it is a note rather than a temperature.
        std::string mode;
        bool connected = false;
        // The active alerts' names.
        std::vector<std::string> alerts;
        // The CPU, ambient, water and plate temperatures (°C); none when not known.
        std::vector<std::optional<double>> temperatures;
    };

    explicit StatusLineGate(bool everyUpdate) : m_everyUpdate(everyUpdate) {}

    // Whether this update is printed (and so becomes the one later updates are compared with). nowMs is on
    // any monotonic clock.
    bool pass(const Observation &now, std::int64_t nowMs);

private:
    bool stateChanged(const Observation &now) const;
    bool warmerOrCooler(const Observation &now) const;
    void remember(const Observation &now, std::int64_t nowMs);

    bool m_everyUpdate;
    std::optional<Observation> m_printed;
    std::int64_t m_printedAtMs = 0;
    // The way each temperature went between the last two printed lines: +1 warmer, -1 cooler, 0 not yet.
    std::vector<int> m_directions;
};
