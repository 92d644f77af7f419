#pragma once

#include <functional>
#include <string>

// The two outputs the protocol code has towards the native side, injected so that the protocol stays free
// of I/O: `cmd` hands one command text (lowercase hex, two characters per byte) to the plug-in, `logPrint`
// writes one line to the plug-in's system log. In the application both are NativeMethod's operations of
// the same names; either may be left empty, which drops what it would have carried. `log` lines are
// diagnostics; `warn` lines are trouble (a frame or a command that could not be used), which a quiet run
// still writes; without `warnPrint` they go where `log` lines go.
struct UnitLink {
    using CommandSender = std::function<void(const std::string &hex)>;
    using LogPrinter = std::function<void(const std::string &line)>;

    CommandSender cmd;
    LogPrinter logPrint;
    LogPrinter warnPrint;

    void send(const std::string &hex) const
    {
        if (cmd) {
            cmd(hex);
        }
    }

    void log(const std::string &line) const
    {
        if (logPrint) {
            logPrint(line);
        }
    }

    void warn(const std::string &line) const
    {
        if (warnPrint) {
            warnPrint(line);
        } else {
            log(line);
        }
    }
};
