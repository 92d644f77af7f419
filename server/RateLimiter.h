#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server
{

// Counts events per key in fixed windows, in memory, for a service that runs as one process. Counting and
// reading the count happen under one lock, so parallel requests cannot overshoot a limit. The table is
// bounded: when it is full, the entries whose windows started earliest make room, one at a time.
class RateLimiter
{
public:
    explicit RateLimiter(std::size_t maxKeys = 100000);

    // Counts one event for key in the window of windowSeconds holding now; returns the count including it.
    std::int64_t hit(const std::string &key, std::int64_t now, std::int64_t windowSeconds);
    // The count of key's current window, without counting.
    std::int64_t count(const std::string &key, std::int64_t now);
    void clear(const std::string &key);
    std::size_t size();

private:
    struct Window {
        std::int64_t expiresAt = 0;
        std::int64_t count = 0;
        std::list<std::string>::iterator age;
    };
    void evictOldest();

    std::size_t m_maxKeys;
    std::mutex m_mutex;
    std::unordered_map<std::string, Window> m_windows;
    // Keys by the start of their window, earliest first.
    std::list<std::string> m_byAge;
};

} // namespace server
