#include "server/RateLimiter.h"

namespace server
{

RateLimiter::RateLimiter(int limit, std::int64_t windowSeconds, std::size_t maxKeys)
    : m_limit(limit), m_windowSeconds(windowSeconds > 0 ? windowSeconds : 1), m_maxKeys(maxKeys)
{
}

RateLimiter::Window &RateLimiter::windowFor(const std::string &key, std::int64_t now)
{
    auto it = m_windows.find(key);
    if (it == m_windows.end()) {
        if (m_windows.size() >= m_maxKeys) {
            std::erase_if(m_windows,
                          [&](const auto &entry) { return now - entry.second.start >= m_windowSeconds; });
            if (m_windows.size() >= m_maxKeys)
                m_windows.clear();
        }
        it = m_windows.emplace(key, Window{now, 0}).first;
    }
    if (now - it->second.start >= m_windowSeconds || now < it->second.start)
        it->second = Window{now, 0};
    return it->second;
}

bool RateLimiter::allowed(const std::string &key, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(key);
    if (it == m_windows.end() || now - it->second.start >= m_windowSeconds || now < it->second.start)
        return true;
    return it->second.count < m_limit;
}

void RateLimiter::add(const std::string &key, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    ++windowFor(key, now).count;
}

bool RateLimiter::tryAcquire(const std::string &key, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    auto &window = windowFor(key, now);
    if (window.count >= m_limit)
        return false;
    ++window.count;
    return true;
}

void RateLimiter::clear(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    m_windows.erase(key);
}

} // namespace server
