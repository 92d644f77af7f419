#include "server/Service.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace server
{

namespace
{

using SteadyClock = std::chrono::steady_clock;

// A request is served start to end on one pool thread, so its start time and envelope code can wait here
// for the logger, which runs after the reply is written.
thread_local SteadyClock::time_point t_requestStart;
thread_local int t_resultCode = -1;

constexpr const char *kJsonType = "application/json; charset=utf-8";

// Paths are logged as the client sent them; anything that could forge or break a log line is escaped.
std::string printable(const std::string &text)
{
    constexpr std::size_t kMaxLogged = 200;
    std::string out;
    for (unsigned char c : text.substr(0, kMaxLogged)) {
        if (c <= 0x20 || c >= 0x7f || c == '\\') {
            char buffer[5];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kMaxLogged)
        out += "...";
    return out;
}

std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

bool isLoopbackAddress(const sockaddr *address)
{
    if (address->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) != 0;
    }
    return false;
}

} // namespace

Service::Service(Storage &storage, ServiceOptions options) : m_storage(storage), m_options(std::move(options))
{
    if (!m_options.account.log)
        m_options.account.log = [this](const std::string &line) { logLine(timestamp() + " " + line); };
    m_accounts = std::make_unique<AccountService>(m_storage, m_options.account);
}

Service::~Service()
{
    stop();
}

bool Service::isLoopback(const std::string &host)
{
    // Every address the name resolves to must be a loopback one, so "localhost" passes only when it is.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0)
        return false;
    bool loopback = result != nullptr;
    for (auto *entry = result; entry; entry = entry->ai_next)
        loopback = loopback && isLoopbackAddress(entry->ai_addr);
    freeaddrinfo(result);
    return loopback;
}

void Service::logLine(const std::string &line)
{
    if (m_options.log) {
        m_options.log(line);
        return;
    }
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool Service::start(std::string *error)
{
    if (m_server) {
        if (error)
            *error = "already started";
        return false;
    }
    const auto fail = [&](const std::string &reason) {
        m_server.reset();
        if (error)
            *error = reason;
        return false;
    };
    const bool tls = !m_options.certFile.empty() || !m_options.keyFile.empty();
    if (tls) {
        if (m_options.certFile.empty() || m_options.keyFile.empty())
            return fail("TLS needs both --cert and --key");
        auto secure =
            std::make_unique<httplib::SSLServer>(m_options.certFile.c_str(), m_options.keyFile.c_str());
        if (!secure->is_valid())
            return fail("cannot load the TLS certificate or key");
        m_server = std::move(secure);
    } else {
        if (!isLoopback(m_options.host))
            return fail("refusing plain HTTP on " + m_options.host +
                        ", which is not a loopback address; give --cert and --key to serve HTTPS");
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_options.bannerDir.empty()) {
        if (!std::filesystem::is_directory(m_options.bannerDir) ||
            !m_server->set_mount_point("/banners", m_options.bannerDir))
            return fail("banner folder " + m_options.bannerDir + " cannot be served");
    }
    setUpRoutes();

    const int threads = m_options.threads > 0 ? m_options.threads : 1;
    m_server->new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    m_server->set_payload_max_length(m_options.maxBodyBytes);
    m_server->set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes; without this the second waits for a delayed ACK.
    m_server->set_tcp_nodelay(true);
    m_server->set_read_timeout(std::chrono::seconds(10));
    m_server->set_write_timeout(std::chrono::seconds(10));

    if (m_options.port == 0) {
        m_port = m_server->bind_to_any_port(m_options.host);
        if (m_port < 0)
            return fail("cannot listen on " + m_options.host);
    } else {
        if (!m_server->bind_to_port(m_options.host, m_options.port))
            return fail("cannot listen on " + m_options.host + ":" + std::to_string(m_options.port));
        m_port = m_options.port;
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, finished] {
        m_server->listen_after_bind();
        *finished = true;
    });
    // The socket already queues connections; wait for the accept loop so that stop() reaches it.
    while (!m_server->is_running() && !*finished)
        std::this_thread::yield();
    if (*finished) {
        m_thread.join();
        m_server.reset();
        return fail("cannot serve on " + m_options.host);
    }
    logLine(timestamp() + " listening on " + m_options.host + ":" + std::to_string(m_port) +
            (tls ? " (https)" : " (http)"));
    return true;
}

void Service::stop()
{
    if (!m_server)
        return;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

void Service::setUpRoutes()
{
    auto &server = *m_server;
    server.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        t_requestStart = SteadyClock::now();
        t_resultCode = -1;
        return httplib::Server::HandlerResponse::Unhandled;
    });

    for (const auto &path : AccountService::paths()) {
        server.Post(path, [this](const httplib::Request &req, httplib::Response &res) {
            ApiRequest request;
            request.path = req.path;
            request.body = req.body;
            if (req.has_header("token"))
                request.token = req.get_header_value("token");
            request.acceptLanguage = req.get_header_value("Accept-Language");
            request.remoteAddress = req.remote_addr;
            const auto reply = m_accounts->handle(request);
            t_resultCode = static_cast<int>(reply.code);
            res.set_content(reply.body, kJsonType);
        });
    }

    // Replies httplib makes itself (unknown path, body over the limit, malformed request) still carry an
    // envelope, so a client always finds "code" and "msg".
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &req,
                                                                     httplib::Response &res) {
        ResultCode code = ResultCode::BadRequest;
        Message message = Message::NotJsonObject;
        if (res.status == 404 || res.status == 405) {
            code = ResultCode::NotFound;
            message = Message::NotFound;
        } else if (res.status == 413) {
            code = ResultCode::TooLarge;
            message = Message::BodyTooLarge;
        } else if (res.status >= 500) {
            code = ResultCode::ServerError;
            message = Message::ServerError;
        }
        t_resultCode = static_cast<int>(code);
        res.set_content(AccountService::failureEnvelope(
                            code, message, Messages::languageFor(req.get_header_value("Accept-Language"))),
                        kJsonType);
        return httplib::Server::HandlerResponse::Handled;
    }));

    server.set_exception_handler(
        [this](const httplib::Request &req, httplib::Response &res, std::exception_ptr) {
            logLine(timestamp() + " error: unexpected exception serving " + printable(req.path));
            res.status = 500;
        });

    server.set_logger([this](const httplib::Request &req, const httplib::Response &res) {
        // Requests refused before routing (a malformed request line) never set a start time.
        char duration[32] = "-";
        if (t_requestStart != SteadyClock::time_point()) {
            const auto elapsed =
                std::chrono::duration<double, std::milli>(SteadyClock::now() - t_requestStart);
            std::snprintf(duration, sizeof duration, "%.1fms", elapsed.count());
        }
        t_requestStart = SteadyClock::time_point();
        std::string line = timestamp() + " " + req.remote_addr + " " + printable(req.method) + " " +
                           printable(req.path) + " " + std::to_string(res.status);
        if (t_resultCode >= 0)
            line += " code=" + std::to_string(t_resultCode);
        logLine(line + " " + duration);
    });
}

} // namespace server
