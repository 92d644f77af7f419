#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server
{

// Counts events per key in fixed windows of windowSeconds and says when a key has used up its limit.
// The table is bounded: stale windows are dropped when it fills, and if it is still full every entry is
// forgotten (an attacker who floods it with fresh keys only earns a reset, never a lockout of others).
class RateLimiter
{
public:
    RateLimiter(int limit, std::int64_t windowSeconds, std::size_t maxKeys = 50000);

    // True when key has not yet reached the limit in the window holding now.
    bool allowed(const std::string &key, std::int64_t now);
    void add(const std::string &key, std::int64_t now);
    // allowed() and, when it is, add() in one step.
    bool tryAcquire(const std::string &key, std::int64_t now);
    void clear(const std::string &key);

private:
    struct Window {
        std::int64_t start = 0;
        int count = 0;
    };
    Window &windowFor(const std::string &key, std::int64_t now);

    int m_limit;
    std::int64_t m_windowSeconds;
    std::size_t m_maxKeys;
    std::mutex m_mutex;
    std::unordered_map<std::string, Window> m_windows;
};

} // namespace server
