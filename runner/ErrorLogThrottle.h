#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Folds a stream of error messages (libmicrohttpd writes one per aborted connection) into at most one log
// line per interval, so that a client cannot fill the journal by opening and dropping connections. Every
// event is counted; the line says how many came since the last one and what the latest said. Not
// thread-safe: the owner serialises the calls.
class ErrorLogThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    explicit ErrorLogThrottle(std::string prefix, Clock::duration interval = std::chrono::minutes(1));

    // Counts one event; the line to write now, when one is due.
    std::optional<std::string> record(std::string_view message, Clock::time_point now);
    // The events counted since the last line (for the end of the run); nothing when there are none.
    std::optional<std::string> flush();
    std::uint64_t total() const { return m_total; }

private:
    std::string line();

    std::string m_prefix;
    Clock::duration m_interval;
    std::optional<Clock::time_point> m_lastLine;
    std::uint64_t m_pending = 0;
    std::uint64_t m_total = 0;
    std::string m_latest;
};
