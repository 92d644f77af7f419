#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

struct MHD_Connection;

namespace server
{

// Bounds the time a whole request may take to arrive. The event loop's own time-out restarts with every
// byte, so a client that drips a byte now and then could otherwise hold a connection for as long as it likes.
// The clock starts when the connection opens and again after each reply; a connection past its deadline is
// shut down, and the event loop, seeing the end of the stream, closes it itself.
class ConnectionWatchdog
{
public:
    explicit ConnectionWatchdog(std::chrono::milliseconds requestTimeout);
    ~ConnectionWatchdog();
    ConnectionWatchdog(const ConnectionWatchdog &) = delete;
    ConnectionWatchdog &operator=(const ConnectionWatchdog &) = delete;

    void start();
    void stop();

    void opened(MHD_Connection *connection, int fd);
    // Called before the socket is closed, so the watchdog never touches a reused descriptor.
    void closed(MHD_Connection *connection);
    // While a reply is being made the clock does not run; it restarts when the request ends.
    void setAnswering(MHD_Connection *connection, bool answering);

private:
    using Clock = std::chrono::steady_clock;
    struct Watched {
        int fd = -1;
        Clock::time_point deadline;
        bool answering = false;
        bool cut = false;
    };

    void watch();

    const std::chrono::milliseconds m_requestTimeout;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<MHD_Connection *, Watched> m_connections;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace server
