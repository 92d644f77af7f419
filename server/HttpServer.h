#pragma once

#include "server/ConnectionWatchdog.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct MHD_Daemon;

namespace server
{

class HttpDispatcher;
class HttpHandler;
class ServiceLog;

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    int port = 8080; // 0 picks a free port; port() tells which
    // Both set: HTTPS (TLS 1.2 or later). Neither: plain HTTP, allowed only on a loopback address.
    std::string certFile;
    std::string keyFile;
    std::size_t maxBodyBytes = 256 * 1024;
    // Threads that run the endpoints; connections themselves are held by one event loop and cost no thread.
    int threads = 16;
    // Requests waiting for a thread beyond this are answered at once with a storage-unavailable envelope.
    std::size_t maxQueuedRequests = 1024;
    // Connections open at once, all clients together and per client address (0: no per-address limit).
    int maxConnections = 4000;
    int connectionsPerAddress = 64;
    // A request must have arrived whole within this time from the connection's start or the previous
    // reply on it; a connection that sends nothing for idleTimeout is closed.
    std::chrono::milliseconds requestTimeout{10000};
    std::chrono::seconds idleTimeout{5};
    // Request line and headers together, and the number of headers.
    std::size_t maxHeaderBytes = 16 * 1024;
    int maxHeaders = 64;
    // Behind a reverse proxy: the proxy addresses whose clientAddressHeader names the client.
    std::vector<std::string> trustedProxies;
    std::string clientAddressHeader = "X-Forwarded-For";
    // How long stop() lets requests under way finish before it answers them with a failure and ends.
    std::chrono::milliseconds stopGrace{10000};
};

// HTTP(S) on libmicrohttpd: one event loop holds every connection, so slow or idle clients cost memory, not
// threads, and bounds what each may hold. This class binds, starts and stops; HttpDispatcher takes each
// request through to its reply.
class HttpServer
{
public:
    // handler and log must outlive the server.
    HttpServer(HttpServerOptions options, HttpHandler &handler, const ServiceLog &log);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds the address and starts serving; false, with the reason in *error, when it cannot.
    bool start(std::string *error = nullptr);
    int port() const { return m_port; }
    // Stops accepting, lets requests under way finish (at most stopGrace) and closes every connection.
    // False when some request was still waiting (for the database) and was given up.
    bool stop();

private:
    HttpServerOptions m_options;
    HttpHandler &m_handler;
    const ServiceLog &m_log;
    ConnectionWatchdog m_watchdog;
    std::unique_ptr<HttpDispatcher> m_dispatcher;
    MHD_Daemon *m_daemon = nullptr;
    int m_port = 0;
};

} // namespace server
