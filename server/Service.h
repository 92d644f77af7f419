#pragma once

#include "server/AccountService.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace server
{

struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 8080; // 0 picks a free port; port() tells which
    // Both set: HTTPS (TLS 1.2 or later). Neither: plain HTTP, allowed only on a loopback address.
    std::string certFile;
    std::string keyFile;
    // When set, the files of this folder are served under /banners/.
    std::string bannerDir;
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
    AccountSettings account;
    // Receives one line per request and the service's own errors; stderr when unset.
    std::function<void(const std::string &)> log;
};

// The account service on HTTP(S): the six POST endpoints, the banner folder and the request log. One event
// loop (libmicrohttpd) holds every connection, so slow or idle clients cost memory, not threads; complete
// requests go to a small pool of threads, since sign-in hashes and database calls take time.
class Service
{
public:
    Service(Storage &storage, ServiceOptions options);
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Binds the address and starts serving; false, with the reason in *error, when it cannot.
    bool start(std::string *error = nullptr);
    int port() const;
    // Stops accepting, lets requests under way finish (at most stopGrace) and closes every connection.
    // False when some request was still waiting (for the database) and was given up.
    bool stop();

    static bool isLoopback(const std::string &host);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace server
