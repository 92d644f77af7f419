/*
 * Turns a run of error messages into occasional summary lines. Each recorded event raises both
 * counters and replaces the kept text; a line goes out when the interval has passed, and building
 * it empties the pending count but not the total.
 */
#include "runner/ErrorLogThrottle.h"

#include <cstdio>

namespace
{

constexpr std::size_t kMaxMessageBytes = 200;

// The library's text may quote what a client sent: control bytes are escaped, the length bounded.
std::string printable(std::string_view message)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.remove_suffix(1);
    }
    std::string out;
    // The limit counts input bytes before escaping, so 200 control bytes come out as 800
    // characters plus the dots.
    for (const char c : message.substr(0, kMaxMessageBytes)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || byte == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    if (message.size() > kMaxMessageBytes) {
        out += "...";
    }
    return out;
}

} // namespace

ErrorLogThrottle::ErrorLogThrottle(std::string prefix, Clock::duration interval)
    : m_prefix(std::move(prefix)), m_interval(interval)
{
}

std::optional<std::string> ErrorLogThrottle::record(std::string_view message, Clock::time_point now)
{
    ++m_total;
    ++m_pending;
    m_latest = printable(message);
    // The first event has no earlier line and is written at once. With a one-minute interval,
    // events at 0, 10 and 60 seconds give a line, nothing, then "2 errors" with 3 in all.
    if (m_lastLine && now - *m_lastLine < m_interval) {
        return std::nullopt;
    }
    m_lastLine = now;
    return line();
}

std::optional<std::string> ErrorLogThrottle::flush()
{
    if (m_pending == 0) {
        return std::nullopt;
    }
    return line();
}

std::string ErrorLogThrottle::line()
{
    std::string text = m_prefix + std::to_string(m_pending) + (m_pending == 1 ? " error" : " errors") +
                       " (at most one such line a minute; " + std::to_string(m_total) +
                       " in all), the latest: " + m_latest;
    m_pending = 0;
    return text;
}
