#pragma once

#include "server/AccountService.h"
#include "server/BannerFiles.h"
#include "server/HttpHandler.h"
#include "server/HttpServer.h"
#include "server/ServiceLog.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace server
{

struct ServiceOptions : HttpServerOptions {
    // When set, the files of this folder are served under /banners/.
    std::string bannerDir;
    AccountSettings account;
    // Receives one line per request and the service's own errors; stderr when unset.
    std::function<void(const std::string &)> log;
};

// The account service on HTTP(S): the POST endpoints, the banner folder and the request log. HttpServer
// holds the connections and hands complete requests to a small pool of threads, since sign-in hashes and
// database calls take time; this class routes them to AccountService and words the refusals.
class Service : private HttpHandler
{
public:
    Service(Storage &storage, ServiceOptions options);
    ~Service() override;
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
    std::optional<HttpResponse> route(const HttpRequest &request) override;
    HttpResponse handle(HttpRequest &request) override;
    HttpResponse refusal(HttpRefusal why, const HttpRequest &request) override;
    std::optional<std::string> unservable() const override;

    ServiceLog m_log;
    std::unique_ptr<AccountService> m_accounts;
    std::optional<BannerFiles> m_banners;
    HttpServer m_http;
};

} // namespace server
