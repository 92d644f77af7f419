#pragma once

#include <optional>
#include <string>

// What became of one mode switch the user asked for (status menu, control interface, command line): done,
// not needed, or not sent and why. Whoever asked tells the user; a switch that was not sent is never
// reported as done.
struct ModeSwitchOutcome {
    enum class Kind {
        Sent,           // the mode's command went to the unit
        Recorded,       // recorded; its first command follows on a later tick (the old protocol's spacing)
        Queued,         // kept until the connected unit has reported its mode (its protocol is not known yet)
        AlreadyRunning, // the unit runs that mode already: nothing new is sent
        NotConnected,   // no unit to send it to
        NoDifference,   // the mode's temperature difference is unset or does not fit the command
        UnknownMode,    // not one of the four modes
        TooFast,        // limited: another switch went out a moment ago
    };

    Kind kind = Kind::Sent;
    // One line for the user: what was done, or why nothing was sent.
    std::string message;
    // For the automatic mode: whether its controller ran at once.
    bool controllerRan = false;

    // Whether the user's choice is in force (or will be, without asking again).
    bool done() const
    {
        return kind == Kind::Sent || kind == Kind::Recorded || kind == Kind::Queued ||
               kind == Kind::AlreadyRunning;
    }

    // The kind's name as it crosses the status-menu channel ("sent", "not-connected", …) and back.
    static const char *kindName(Kind kind);
    static std::optional<Kind> kindFromName(const std::string &name);

    // The mode's name in messages, by the status menu's numbering (0 document … 3 automatic).
    static std::string modeName(int mode);
};
