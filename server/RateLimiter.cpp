#include "server/RateLimiter.h"

namespace server
{

RateLimiter::RateLimiter(std::size_t maxKeys, WhenFull whenFull)
    : m_maxKeys(maxKeys == 0 ? 1 : maxKeys), m_whenFull(whenFull)
{
}

bool RateLimiter::makeRoom(std::int64_t now)
{
    // The window that started earliest goes first, so a fresh flood of keys cannot erase recent lock-outs
    // before it has pushed out everything older. A window that is still open goes only when the table may
    // let it.
    while (m_windows.size() >= m_maxKeys && !m_byAge.empty()) {
        const auto it = m_windows.find(m_byAge.front());
        if (it != m_windows.end() && now < it->second.expiresAt && m_whenFull == WhenFull::KeepOpenWindows)
            return false;
        m_byAge.pop_front();
        if (it != m_windows.end())
            m_windows.erase(it);
    }
    return true;
}

std::int64_t RateLimiter::hit(const std::string &key, std::int64_t now, std::int64_t windowSeconds)
{
    if (windowSeconds <= 0)
        windowSeconds = 1;
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(key);
    if (it == m_windows.end()) {
        if (!makeRoom(now))
            return kUntracked;
        m_byAge.push_back(key);
        it = m_windows.emplace(key, Window{now + windowSeconds, 0, std::prev(m_byAge.end())}).first;
    } else if (now >= it->second.expiresAt || now < it->second.expiresAt - windowSeconds) {
        // A new window starts: the key becomes the youngest.
        m_byAge.splice(m_byAge.end(), m_byAge, it->second.age);
        it->second.expiresAt = now + windowSeconds;
        it->second.count = 0;
    }
    return ++it->second.count;
}

std::int64_t RateLimiter::count(const std::string &key, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(key);
    if (it == m_windows.end()) {
        // A key a full table could not hold may have been counted already: it reads as over the limit.
        if (m_whenFull == WhenFull::KeepOpenWindows && m_windows.size() >= m_maxKeys && !m_byAge.empty()) {
            const auto oldest = m_windows.find(m_byAge.front());
            if (oldest != m_windows.end() && now < oldest->second.expiresAt)
                return kUntracked;
        }
        return 0;
    }
    if (now >= it->second.expiresAt)
        return 0;
    return it->second.count;
}

void RateLimiter::clear(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(key);
    if (it == m_windows.end())
        return;
    m_byAge.erase(it->second.age);
    m_windows.erase(it);
}

std::size_t RateLimiter::size()
{
    std::lock_guard lock(m_mutex);
    return m_windows.size();
}

} // namespace server
