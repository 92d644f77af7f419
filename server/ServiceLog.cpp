/*
 * Stamps each log line with UTC time and passes it to the sink or stderr, and escapes client text
 * for such lines.
 */
#include "server/ServiceLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace server
{

namespace
{

std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

} // namespace

ServiceLog::ServiceLog(std::function<void(const std::string &)> sink) : m_sink(std::move(sink))
{
}

void ServiceLog::write(const std::string &line) const
{
    const auto stamped = timestamp() + " " + line;
    // The sink runs without a lock, so one shared by several threads must do its own locking.
    if (m_sink) {
        m_sink(stamped);
        return;
    }
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "%s\n", stamped.c_str());
}

std::string ServiceLog::printable(const std::string &text)
{
    constexpr std::size_t kMaxLogged = 200;
    std::string out;
    for (unsigned char c : text.substr(0, kMaxLogged)) {
        // The space and the backslash are escaped too, so the text stays one field and escapes
        // stay unambiguous: a newline becomes \x0a, a backslash \x5c.
        if (c <= 0x20 || c >= 0x7f || c == '\\') {
            char buffer[5];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kMaxLogged)
        out += "...";
    return out;
}

} // namespace server
