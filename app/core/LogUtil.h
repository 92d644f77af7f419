#pragma once

#include <functional>
#include <string>
#include <string_view>

// Console logger: "log " + level marker + message. `v` lines appear only while the debug switch is on
// (on in debug builds, off in release builds until switched).
//
// Every line also has a level, which decides whether it is written at all: `debug` (the supervisor's and the
// protocol's diagnostics, the commands), `info` (what a run says once: start-up, a changed setting),
// `warning` and `error` (trouble). The marker stays the line's form ("  info  " for all but `v`), so a run
// that shows every level writes what it always did; a quiet run (the journal's) drops what is below info.
class LogUtil
{
public:
    enum class Level { Debug, Info, Warning, Error };
    using Sink = std::function<void(const std::string &line)>;

    static void info(std::string_view message);
    static void v(std::string_view message);
    // Written as `info` lines, at their own level.
    static void debug(std::string_view message);
    static void warning(std::string_view message);
    static void error(std::string_view message);

    static void setDebug(bool on);
    static bool debug();

    // Lines below the threshold are not written (Debug, every line, unless the run chooses otherwise).
    static void setThreshold(Level level);
    static Level threshold();
    static bool shows(Level level) { return level >= threshold(); }

    // Under the journal each line starts with its syslog priority ("<7>" debug … "<3>" error), which journald
    // reads and strips; off otherwise.
    static void setPriorityPrefix(bool on);
    // The line as the console gets it: with the priority in front when the prefix is on.
    static std::string consoleText(Level level, std::string_view line);

    // Replaces where lines go (tests capture them); an empty sink restores standard output.
    static void setSink(Sink sink);
};
