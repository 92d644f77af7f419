#pragma once

#include <cstdint>
#include <limits>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server
{

// Counts events per key in fixed windows, in memory, for a service that runs as one process. Counting and
// reading the count happen under one lock, so parallel requests cannot overshoot a limit. The table is
// bounded: windows that have ended make room first; when every window is still open, the table either lets
// the ones that started earliest go (EvictOldest) or keeps them all and counts any key it cannot hold as
// over every limit (KeepOpenWindows), so that no flood of new keys can clear a count that still matters.
class RateLimiter
{
public:
    enum class WhenFull { EvictOldest, KeepOpenWindows };
    // What hit and count answer for a key a full KeepOpenWindows table cannot hold.
    static constexpr std::int64_t kUntracked = std::numeric_limits<std::int64_t>::max();

    explicit RateLimiter(std::size_t maxKeys = 100000, WhenFull whenFull = WhenFull::EvictOldest);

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
    // Makes room for one more key; false when a full KeepOpenWindows table has none to give.
    bool makeRoom(std::int64_t now);

    std::size_t m_maxKeys;
    WhenFull m_whenFull;
    std::mutex m_mutex;
    std::unordered_map<std::string, Window> m_windows;
    // Keys by the start of their window, earliest first.
    std::list<std::string> m_byAge;
};

} // namespace server
