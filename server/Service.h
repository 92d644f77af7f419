#pragma once

#include "server/AccountService.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib
{
class Server;
}

namespace server
{

struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 8080; // 0 picks a free port; port() tells which
    // Both set: HTTPS. Neither: plain HTTP, allowed only on a loopback address.
    std::string certFile;
    std::string keyFile;
    // When set, the files of this folder are served under /banners/.
    std::string bannerDir;
    std::size_t maxBodyBytes = 256 * 1024;
    // Each kept-alive connection holds a thread while it is open.
    int threads = 32;
    AccountSettings account;
    // Receives one line per request and the service's own errors; stderr when unset.
    std::function<void(const std::string &)> log;
};

// The account service on HTTP(S): the six POST endpoints, the banner folder and the request log, served by
// a pool of threads in the background until stop().
class Service
{
public:
    Service(Storage &storage, ServiceOptions options);
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Binds the address and starts serving; false, with the reason in *error, when it cannot.
    bool start(std::string *error = nullptr);
    int port() const { return m_port; }
    // Stops accepting, lets requests under way finish and joins the serving thread.
    void stop();

    static bool isLoopback(const std::string &host);

private:
    void setUpRoutes();
    void logLine(const std::string &line);

    Storage &m_storage;
    ServiceOptions m_options;
    std::unique_ptr<AccountService> m_accounts;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace server
