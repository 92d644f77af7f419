#pragma once

#include <functional>
#include <string>
#include <string_view>

// Console logger: "log " + level marker + message. `v` lines appear only while the debug switch is on
// (on in debug builds, off in release builds until switched).
class LogUtil
{
public:
    using Sink = std::function<void(const std::string &line)>;

    static void info(std::string_view message);
    static void v(std::string_view message);

    static void setDebug(bool on);
    static bool debug();

    // Replaces where lines go (tests capture them); an empty sink restores standard output.
    static void setSink(Sink sink);
};
