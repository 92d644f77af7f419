/*
 * Keeps a deadline for each open connection and has one thread shut down those whose request has
 * not arrived in time. opened(), setAnswering() and closed() change the map and watch() scans it,
 * all under m_mutex.
 */
#include "server/ConnectionWatchdog.h"

#include <sys/socket.h>

#include <algorithm>

namespace server
{

ConnectionWatchdog::ConnectionWatchdog(std::chrono::milliseconds requestTimeout)
    : m_requestTimeout(requestTimeout)
{
}

ConnectionWatchdog::~ConnectionWatchdog()
{
    stop();
}

void ConnectionWatchdog::start()
{
    // An earlier thread must have been joined by stop() first: assigning to a joinable std::thread
    // ends the process.
    m_stop = false;
    m_thread = std::thread([this] { watch(); });
}

void ConnectionWatchdog::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ConnectionWatchdog::opened(MHD_Connection *connection, int fd)
{
    std::lock_guard lock(m_mutex);
    Watched watched;
    watched.fd = fd;
    watched.deadline = Clock::now() + m_requestTimeout;
    m_connections[connection] = watched;
}

void ConnectionWatchdog::closed(MHD_Connection *connection)
{
    std::lock_guard lock(m_mutex);
    m_connections.erase(connection);
}

void ConnectionWatchdog::setAnswering(MHD_Connection *connection, bool answering)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_connections.find(connection); it != m_connections.end()) {
        it->second.answering = answering;
        if (!answering)
            it->second.deadline = Clock::now() + m_requestTimeout;
    }
}

void ConnectionWatchdog::watch()
{
    // A quarter of the limit, held between 20 and 500 ms: 10 s gives 2500 ms and so 500. A
    // connection may therefore outlive its deadline by about one period.
    const auto period = std::clamp(m_requestTimeout / 4, std::chrono::milliseconds(20),
                                   std::chrono::milliseconds(500));
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        m_wake.wait_for(lock, period);
        const auto now = Clock::now();
        for (auto &[connection, watched] : m_connections) {
            // The entry stays until closed() removes it, so cut prevents a second shutdown.
            if (!watched.answering && !watched.cut && now >= watched.deadline && watched.fd >= 0) {
                ::shutdown(watched.fd, SHUT_RDWR);
                watched.cut = true;
            }
        }
    }
}

} // namespace server

