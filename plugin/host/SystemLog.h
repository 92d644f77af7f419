#pragma once

#include <functional>
#include <string>
#include <string_view>

// The native side's system log: one verbatim line per event. Lines go to syslog as data ("%s"), never as
// a format, so text from the application or a peripheral cannot be interpreted.
namespace SystemLog
{

using Sink = std::function<void(const std::string &line)>;

void write(std::string_view line);

// Replaces where lines go (tests capture them); an empty sink restores syslog.
void setSink(Sink sink);

} // namespace SystemLog
