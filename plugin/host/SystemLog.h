#pragma once

#include <functional>
#include <string>
#include <string_view>

// The native side's system log: one verbatim line per event, with its priority. Lines go to the syslog
// socket as data, never as a format, so text from the application or a peripheral cannot be interpreted.
//
// One datagram socket is connected on the first line and kept; when there is no socket the lines are
// dropped without trying again each line, and a socket that goes away (the log daemon restarted) is
// connected again once, on the next line.
namespace SystemLog
{

// Syslog's priorities of the levels the runs use.
enum class Priority { Debug = 7, Info = 6, Warning = 4, Error = 3 };

using Sink = std::function<void(const std::string &line)>;

// Diagnostics are written at debug; write() without a priority is an event (info).
void write(std::string_view line, Priority priority = Priority::Info);
inline void debug(std::string_view line)
{
    write(line, Priority::Debug);
}
inline void warning(std::string_view line)
{
    write(line, Priority::Warning);
}

// Lines of a lower priority than this (by default debug: every line) are not written.
void setThreshold(Priority lowest);
bool shows(Priority priority);

// Replaces where lines go (tests capture them); an empty sink restores syslog.
void setSink(Sink sink);

// Tests: the socket to use instead of /dev/log (the next line connects to it), and how often a connection
// was tried since.
void useSocket(const std::string &path);
int connectAttempts();

} // namespace SystemLog
