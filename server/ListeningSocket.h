#pragma once

#include <string>

namespace server
{

// The listening socket, bound here rather than by the event loop so that its backlog (clients the kernel
// accepted that nobody serves yet) is bounded. Closed on destruction unless released.
class ListeningSocket
{
public:
    ListeningSocket() = default;
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket &) = delete;
    ListeningSocket &operator=(const ListeningSocket &) = delete;

    // Listens on the first address host:port resolves to that can be bound; false when none can.
    bool open(const std::string &host, int port);
    int fd() const { return m_fd; }
    // The bound port (the one picked when port 0 was asked for).
    int port() const { return m_port; }
    // Hands the socket to the event loop, which answers for it from then on.
    int release();

    // True when every address the name resolves to is a loopback one.
    static bool isLoopback(const std::string &host);

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace server
