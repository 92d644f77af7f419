#include "server/Service.h"

#include "server/ClientAddress.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace server
{

namespace
{

using SteadyClock = std::chrono::steady_clock;

constexpr const char *kJsonType = "application/json; charset=utf-8";
constexpr int kListenBacklog = 512;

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

std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const char *imageType(const std::string &name)
{
    static const std::map<std::string, const char *> types = {
        {".png", "image/png"}, {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
        {".gif", "image/gif"}, {".webp", "image/webp"},
    };
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = name.substr(dot);
        for (auto &c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (const auto it = types.find(ext); it != types.end())
            return it->second;
    }
    return "application/octet-stream";
}

// A file name of the banner folder: no separators, no hidden files, nothing that walks upwards.
bool isPlainFileName(const std::string &name)
{
    if (name.empty() || name.size() > 255 || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

// Runs the endpoints off the event loop, with a bounded queue.
class WorkerPool
{
public:
    explicit WorkerPool(int threads, std::size_t maxQueued) : m_maxQueued(maxQueued)
    {
        for (int i = 0; i < std::max(threads, 1); ++i)
            m_threads.emplace_back([this] { run(); });
    }
    ~WorkerPool() { finish(); }

    bool submit(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_queue.size() >= m_maxQueued)
            return false;
        m_queue.push_back(std::move(job));
        m_wake.notify_one();
        return true;
    }
    // True when every job ended within timeout.
    bool waitIdle(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, timeout, [&] { return m_queue.empty() && m_busy == 0; });
    }
    // Ends the threads; those still inside a job (a database that does not answer) are left to end alone.
    void finish()
    {
        bool busy = false;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_queue.clear();
            busy = m_busy > 0;
            m_wake.notify_all();
        }
        for (auto &thread : m_threads) {
            if (!thread.joinable())
                continue;
            if (busy)
                thread.detach();
            else
                thread.join();
        }
        m_threads.clear();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            auto job = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_busy;
            lock.unlock();
            job();
            lock.lock();
            --m_busy;
            if (m_queue.empty() && m_busy == 0)
                m_idle.notify_all();
        }
    }

    std::size_t m_maxQueued;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    int m_busy = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace

// One request from its first call to its completion notice.
struct RequestState {
    SteadyClock::time_point start = SteadyClock::now();
    std::string method;
    std::string path;
    std::string client;
    std::string body;
    ApiRequest api;
    bool isApi = false;
    bool refused = false;    // a reply was queued before the body was read
    bool handedOver = false; // the endpoint runs on a worker; the connection is suspended
    bool answered = false;   // the worker's reply is queued
    bool abandoned = false;  // stop() answered for a worker that did not come back
    int status = 0;
    int code = -1;
};

// One connection, for the request-time watchdog.
struct ConnectionState {
    MHD_socket fd = MHD_INVALID_SOCKET;
    SteadyClock::time_point deadline;
    bool answering = false;
    bool cut = false;
};

class Service::Impl
{
public:
    Impl(Storage &storage, ServiceOptions options) : m_storage(storage), m_options(std::move(options))
    {
        if (!m_options.account.log)
            m_options.account.log = [this](const std::string &line) { logLine(timestamp() + " " + line); };
        m_accounts = std::make_unique<AccountService>(m_storage, m_options.account);
    }
    ~Impl() { stop(); }

    bool start(std::string *error);
    bool stop();
    int port() const { return m_port; }
    void logLine(const std::string &line);

private:
    static MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *url, const char *method,
                                const char *version, const char *uploadData, std::size_t *uploadSize,
                                void **requestContext);
    static void onCompleted(void *cls, MHD_Connection *connection, void **requestContext,
                            MHD_RequestTerminationCode code);
    static void onConnection(void *cls, MHD_Connection *connection, void **socketContext,
                             MHD_ConnectionNotificationCode code);

    MHD_Result firstCall(MHD_Connection *connection, RequestState &state, const char *url,
                         const char *method);
    MHD_Result reply(MHD_Connection *connection, RequestState &state, int status, const std::string &body,
                     int code);
    MHD_Result refuse(MHD_Connection *connection, RequestState &state, int status, ResultCode code,
                      Message message);
    MHD_Result serveBanner(MHD_Connection *connection, RequestState &state, const std::string &name);
    void handOver(MHD_Connection *connection, const std::shared_ptr<RequestState> &state);
    void setAnswering(MHD_Connection *connection, bool answering);
    void watch();
    std::string header(MHD_Connection *connection, const char *name);

    Storage &m_storage;
    ServiceOptions m_options;
    std::unique_ptr<AccountService> m_accounts;
    MHD_Daemon *m_daemon = nullptr;
    int m_listenFd = -1;
    int m_port = 0;
    std::unique_ptr<WorkerPool> m_workers;

    // Suspended connections and their requests, so that stop() can answer for a worker that hangs.
    std::mutex m_suspendMutex;
    std::map<MHD_Connection *, std::shared_ptr<RequestState>> m_suspended;

    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    std::map<MHD_Connection *, ConnectionState> m_connections;
    std::atomic<int> m_inFlight{0};
    bool m_watchStop = false;
    std::thread m_watchdog;
};

void Service::Impl::logLine(const std::string &line)
{
    if (m_options.log) {
        m_options.log(line);
        return;
    }
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string Service::Impl::header(MHD_Connection *connection, const char *name)
{
    const char *value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

MHD_Result Service::Impl::reply(MHD_Connection *connection, RequestState &state, int status,
                                const std::string &body, int code)
{
    auto *response =
        MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kJsonType);
    state.status = status;
    state.code = code;
    const auto result = MHD_queue_response(connection, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result Service::Impl::refuse(MHD_Connection *connection, RequestState &state, int status, ResultCode code,
                                 Message message)
{
    state.refused = true;
    setAnswering(connection, true);
    return reply(connection, state, status,
                 AccountService::failureEnvelope(
                     code, message, Messages::languageFor(header(connection, "Accept-Language"))),
                 static_cast<int>(code));
}

MHD_Result Service::Impl::serveBanner(MHD_Connection *connection, RequestState &state,
                                      const std::string &name)
{
    int fd = -1;
    struct stat info {
    };
    if (isPlainFileName(name)) {
        const auto path = std::filesystem::path(m_options.bannerDir) / name;
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return refuse(connection, state, MHD_HTTP_NOT_FOUND, ResultCode::NotFound, Message::NotFound);
    auto *response = MHD_create_response_from_fd(static_cast<std::uint64_t>(info.st_size), fd);
    if (!response) {
        ::close(fd);
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, imageType(name));
    state.status = MHD_HTTP_OK;
    state.refused = true;
    setAnswering(connection, true);
    const auto result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result Service::Impl::firstCall(MHD_Connection *connection, RequestState &state, const char *url,
                                    const char *method)
{
    state.method = method ? method : "";
    state.path = url ? url : "";
    const auto *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const auto peer = info ? ClientAddress::fromSocket(info->client_addr) : std::string();
    state.client = ClientAddress::resolve(peer,
                                          m_options.trustedProxies.empty()
                                              ? std::string()
                                              : header(connection, m_options.clientAddressHeader.c_str()),
                                          m_options.trustedProxies);

    if (MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr) > m_options.maxHeaders)
        return refuse(connection, state, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, ResultCode::BadRequest,
                      Message::HeadersTooLarge);

    const bool post = state.method == MHD_HTTP_METHOD_POST;
    const bool get = state.method == MHD_HTTP_METHOD_GET || state.method == MHD_HTTP_METHOD_HEAD;
    const auto &paths = AccountService::paths();
    state.isApi = post && std::find(paths.begin(), paths.end(), state.path) != paths.end();
    constexpr std::string_view kBanners = "/banners/";
    if (get && !m_options.bannerDir.empty() && state.path.rfind(kBanners, 0) == 0)
        return serveBanner(connection, state, state.path.substr(kBanners.size()));
    if (!state.isApi)
        return refuse(connection, state, MHD_HTTP_NOT_FOUND, ResultCode::NotFound, Message::NotFound);

    // A compressed body could inflate far beyond the limit; the client never compresses.
    const auto encoding = header(connection, MHD_HTTP_HEADER_CONTENT_ENCODING);
    if (!encoding.empty() && encoding != "identity")
        return refuse(connection, state, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE, ResultCode::BadRequest,
                      Message::UnsupportedEncoding);
    const auto length = header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length.empty()) {
        errno = 0;
        char *end = nullptr;
        const auto value = std::strtoull(length.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || value > m_options.maxBodyBytes)
            return refuse(connection, state, MHD_HTTP_CONTENT_TOO_LARGE, ResultCode::TooLarge,
                          Message::BodyTooLarge);
    }
    state.api.path = state.path;
    const char *token = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "token");
    if (token)
        state.api.token = std::string(token);
    state.api.acceptLanguage = header(connection, "Accept-Language");
    state.api.remoteAddress = ClientAddress::rateKey(state.client);
    return MHD_YES;
}

void Service::Impl::setAnswering(MHD_Connection *connection, bool answering)
{
    std::lock_guard lock(m_watchMutex);
    if (const auto it = m_connections.find(connection); it != m_connections.end()) {
        it->second.answering = answering;
        if (!answering)
            it->second.deadline = SteadyClock::now() + m_options.requestTimeout;
    }
}

void Service::Impl::handOver(MHD_Connection *connection, const std::shared_ptr<RequestState> &state)
{
    state->handedOver = true;
    state->api.body = std::move(state->body);
    setAnswering(connection, true);
    {
        std::lock_guard lock(m_suspendMutex);
        m_suspended[connection] = state;
    }
    MHD_suspend_connection(connection);
    const bool queued = m_workers->submit([this, connection, state] {
        const auto result = m_accounts->handle(state->api);
        std::lock_guard lock(m_suspendMutex);
        if (state->abandoned)
            return;
        reply(connection, *state, MHD_HTTP_OK, result.body, static_cast<int>(result.code));
        state->answered = true;
        m_suspended.erase(connection);
        MHD_resume_connection(connection);
    });
    if (!queued) {
        std::lock_guard lock(m_suspendMutex);
        reply(connection, *state, MHD_HTTP_SERVICE_UNAVAILABLE,
              AccountService::failureEnvelope(ResultCode::ServerError, Message::ServerError,
                                              Messages::languageFor(state->api.acceptLanguage)),
              static_cast<int>(ResultCode::ServerError));
        state->answered = true;
        m_suspended.erase(connection);
        MHD_resume_connection(connection);
    }
}

MHD_Result Service::Impl::onRequest(void *cls, MHD_Connection *connection, const char *url,
                                    const char *method, const char *, const char *uploadData,
                                    std::size_t *uploadSize, void **requestContext)
{
    auto &self = *static_cast<Impl *>(cls);
    if (!*requestContext) {
        auto holder = new std::shared_ptr<RequestState>(std::make_shared<RequestState>());
        *requestContext = holder;
        ++self.m_inFlight;
        return self.firstCall(connection, **holder, url, method);
    }
    const auto state = *static_cast<std::shared_ptr<RequestState> *>(*requestContext);
    if (state->refused || state->handedOver) {
        // The body of a refused request is not wanted; a resumed request already has its reply.
        if (*uploadSize != 0) {
            *uploadSize = 0;
            return state->handedOver ? MHD_YES : MHD_NO;
        }
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        // Chunked bodies carry no length up front: count what arrives and stop at the limit.
        if (state->body.size() + *uploadSize > self.m_options.maxBodyBytes) {
            *uploadSize = 0;
            state->body.clear();
            state->body.shrink_to_fit();
            return self.refuse(connection, *state, MHD_HTTP_CONTENT_TOO_LARGE, ResultCode::TooLarge,
                               Message::BodyTooLarge);
        }
        state->body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    self.handOver(connection, state);
    return MHD_YES;
}

void Service::Impl::onCompleted(void *cls, MHD_Connection *connection, void **requestContext,
                                MHD_RequestTerminationCode)
{
    auto &self = *static_cast<Impl *>(cls);
    auto *holder = static_cast<std::shared_ptr<RequestState> *>(*requestContext);
    if (!holder)
        return;
    const auto &state = **holder;
    if (state.status != 0) {
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.1fms",
                      std::chrono::duration<double, std::milli>(SteadyClock::now() - state.start).count());
        std::string line = timestamp() + " " + (state.client.empty() ? "-" : state.client) + " " +
                           printable(state.method) + " " + printable(state.path) + " " +
                           std::to_string(state.status);
        if (state.code >= 0)
            line += " code=" + std::to_string(state.code);
        self.logLine(line + " " + duration);
    }
    {
        std::lock_guard lock(self.m_suspendMutex);
        self.m_suspended.erase(connection);
    }
    delete holder;
    *requestContext = nullptr;
    self.setAnswering(connection, false);
    --self.m_inFlight;
}

void Service::Impl::onConnection(void *cls, MHD_Connection *connection, void **,
                                 MHD_ConnectionNotificationCode code)
{
    auto &self = *static_cast<Impl *>(cls);
    std::lock_guard lock(self.m_watchMutex);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const auto *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        ConnectionState state;
        state.fd = info ? info->connect_fd : MHD_INVALID_SOCKET;
        state.deadline = SteadyClock::now() + self.m_options.requestTimeout;
        self.m_connections[connection] = state;
    } else {
        // Called before the socket is closed, so the watchdog never touches a reused descriptor.
        self.m_connections.erase(connection);
    }
}

// The event loop's own time-out restarts with every byte; this one bounds the whole request, so a client
// that drips a byte now and then cannot hold a connection for long.
void Service::Impl::watch()
{
    const auto period = std::clamp(m_options.requestTimeout / 4, std::chrono::milliseconds(20),
                                   std::chrono::milliseconds(500));
    std::unique_lock lock(m_watchMutex);
    while (!m_watchStop) {
        m_watchWake.wait_for(lock, period);
        const auto now = SteadyClock::now();
        for (auto &[connection, state] : m_connections) {
            if (!state.answering && !state.cut && now >= state.deadline && state.fd != MHD_INVALID_SOCKET) {
                // The event loop sees the end of the stream and closes the connection itself.
                ::shutdown(state.fd, SHUT_RDWR);
                state.cut = true;
            }
        }
    }
}

bool Service::Impl::start(std::string *error)
{
    const auto fail = [&](const std::string &reason) {
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        if (error)
            *error = reason;
        return false;
    };
    if (m_daemon)
        return fail("already started");
    const bool tls = !m_options.certFile.empty() || !m_options.keyFile.empty();
    std::string cert, key;
    if (tls) {
        if (m_options.certFile.empty() || m_options.keyFile.empty())
            return fail("TLS needs both --cert and --key");
        const auto certText = readFile(m_options.certFile);
        const auto keyText = readFile(m_options.keyFile);
        if (!certText || !keyText || certText->empty() || keyText->empty())
            return fail("cannot load the TLS certificate or key");
        cert = *certText;
        key = *keyText;
    } else if (!isLoopback(m_options.host)) {
        return fail("refusing plain HTTP on " + m_options.host +
                    ", which is not a loopback address; give --cert and --key to serve HTTPS");
    }
    if (!m_options.bannerDir.empty() && !std::filesystem::is_directory(m_options.bannerDir))
        return fail("banner folder " + m_options.bannerDir + " cannot be served");

    // The listening socket is ours, so its backlog (the queue of accepted-but-unserved clients) is bounded.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const auto portText = std::to_string(m_options.port);
    if (getaddrinfo(m_options.host.c_str(), portText.c_str(), &hints, &found) != 0 || !found)
        return fail("cannot listen on " + m_options.host + ":" + portText);
    for (auto *entry = found; entry && m_listenFd < 0; entry = entry->ai_next) {
        const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0)
            continue;
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, entry->ai_addr, entry->ai_addrlen) == 0 && ::listen(fd, kListenBacklog) == 0)
            m_listenFd = fd;
        else
            ::close(fd);
    }
    freeaddrinfo(found);
    if (m_listenFd < 0)
        return fail("cannot listen on " + m_options.host + ":" + portText);
    sockaddr_storage bound{};
    socklen_t boundSize = sizeof bound;
    getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&bound), &boundSize);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);

    m_workers = std::make_unique<WorkerPool>(m_options.threads, m_options.maxQueuedRequests);
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
    if (tls)
        flags |= MHD_USE_TLS;
    // Room for the request line, the headers and a slice of the body; larger headers are refused.
    const std::size_t memory = std::max<std::size_t>(8 * 1024, m_options.maxHeaderBytes * 2);
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_LISTEN_SOCKET, m_listenFd, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(std::max(m_options.maxConnections, 1)), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT,
         static_cast<intptr_t>(std::max<long>(1, m_options.idleTimeout.count())), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(memory), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::onCompleted), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::onConnection), this},
    };
    if (m_options.connectionsPerAddress > 0)
        items.push_back({MHD_OPTION_PER_IP_CONNECTION_LIMIT, m_options.connectionsPerAddress, nullptr});
    if (tls) {
        items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, cert.data()});
        items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, key.data()});
        items.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0,
                         const_cast<char *>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2")});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});

    m_watchStop = false;
    m_watchdog = std::thread([this] { watch(); });
    m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::onRequest, this, MHD_OPTION_ARRAY,
                                items.data(), MHD_OPTION_END);
    if (!m_daemon) {
        {
            std::lock_guard lock(m_watchMutex);
            m_watchStop = true;
        }
        m_watchWake.notify_all();
        m_watchdog.join();
        m_workers.reset();
        return fail(tls ? "cannot load the TLS certificate or key" : "cannot serve on " + m_options.host);
    }
    logLine(timestamp() + " listening on " + m_options.host + ":" + std::to_string(m_port) +
            (tls ? " (https)" : " (http)"));
    return true;
}

bool Service::Impl::stop()
{
    if (!m_daemon)
        return true;
    // No new connections; those open keep being served until their requests are answered.
    const auto listening = MHD_quiesce_daemon(m_daemon);
    if (listening != MHD_INVALID_SOCKET)
        ::close(listening);
    m_listenFd = -1;
    bool drained = m_workers->waitIdle(m_options.stopGrace);
    {
        // A worker still inside the database: answer for it, so that every connection can be closed.
        std::lock_guard lock(m_suspendMutex);
        for (auto &[connection, state] : m_suspended) {
            state->abandoned = true;
            reply(connection, *state, MHD_HTTP_SERVICE_UNAVAILABLE,
                  AccountService::failureEnvelope(ResultCode::ServerError, Message::ServerError,
                                                  Messages::languageFor(state->api.acceptLanguage)),
                  static_cast<int>(ResultCode::ServerError));
            MHD_resume_connection(connection);
            drained = false;
        }
        m_suspended.clear();
    }
    // Let the replies just queued go out before the connections are closed.
    const auto until = SteadyClock::now() + std::chrono::seconds(2);
    while (m_inFlight.load() > 0 && SteadyClock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    m_workers->finish();
    if (drained)
        m_workers.reset();
    else
        (void)m_workers.release(); // threads still inside a call keep using it
    {
        std::lock_guard lock(m_watchMutex);
        m_watchStop = true;
    }
    m_watchWake.notify_all();
    if (m_watchdog.joinable())
        m_watchdog.join();
    return drained;
}

Service::Service(Storage &storage, ServiceOptions options)
    : m_impl(std::make_unique<Impl>(storage, std::move(options)))
{
}

Service::~Service() = default;

bool Service::start(std::string *error)
{
    return m_impl->start(error);
}

int Service::port() const
{
    return m_impl->port();
}

bool Service::stop()
{
    return m_impl->stop();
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

} // namespace server
