/*
 * Runs a small HTTP endpoint on a libmicrohttpd daemon with its own polling thread, beside a
 * second thread, the reaper, that cuts overdue connections. The library's callbacks get the
 * MetricsServer as their cls pointer and pass connection events on to it; these keep m_open, the
 * table both threads work on under m_openMutex. The published text and the error throttle have a
 * mutex each. Nothing runs until listen() has started the daemon and then the reaper; the
 * destructor ends them in the opposite order and then closes the sockets still in the table.
 */
#include "runner/MetricsServer.h"

#include "app/core/LogUtil.h"
#include "runner/MicroHttpd.h"
#include "runner/OpenMetrics.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

constexpr const char *kPath = "/metrics";
constexpr const char *kNotFound = "only /metrics is served here\n";

// Only reached once a daemon runs, so the library is loaded.
const MicroHttpd &mhd()
{
    return *MicroHttpd::load();
}

// The body is copied into the response, so a temporary such as the string from current() may be
// gone before the library has sent it. destroy_response only drops this function's reference; a
// queued response lives on until it is sent. Returning MHD_NO makes the library close the
// connection.
MHD_Result sendText(MHD_Connection *connection, unsigned status, const std::string &body, const char *type)
{
    MHD_Response *response = mhd().create_response_from_buffer(body.size(), const_cast<char *>(body.data()),
                                                               MHD_RESPMEM_MUST_COPY);
    if (!response) {
        return MHD_NO;
    }
    mhd().add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    // HTTP wants a 405 answer to name the methods that would have been accepted.
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        mhd().add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    }
    const MHD_Result result = mhd().queue_response(connection, status, response);
    mhd().destroy_response(response);
    return result;
}

MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *url, const char *method,
                     const char * /*version*/, const char * /*uploadData*/, size_t *uploadSize, void **state)
{
    // The first call only announces the request; answer on the second, after any body was read.
    if (!*state) {
        // Only its address is used: any non-null state marks the request as announced, and since
        // all requests share this one there is nothing to free.
        static int announced;
        *state = &announced;
        // From now on the connection no longer counts as waiting, so a newcomer from the same
        // address cannot take its place.
        static_cast<MetricsServer *>(cls)->requestArrived(connection);
        return MHD_YES;
    }
    // Setting the size to zero tells the library that this piece is consumed. The answer has to
    // wait for a call that brings no more body.
    if (*uploadSize != 0) {
        *uploadSize = 0; // a body is ignored
        return MHD_YES;
    }
    const auto *server = static_cast<const MetricsServer *>(cls);
    const bool get =
        std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    // The path is checked before the method: a POST to /metrics gets 405, a POST to another path
    // gets 404.
    if (std::strcmp(url, kPath) != 0) {
        return sendText(connection, MHD_HTTP_NOT_FOUND, kNotFound, "text/plain; charset=utf-8");
    }
    if (!get) {
        return sendText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "GET only\n", "text/plain; charset=utf-8");
    }
    return sendText(connection, MHD_HTTP_OK, server->current(), OpenMetrics::kContentType);
}

// The client's address without its port.
std::string clientAddress(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info =
        mhd().get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr) {
        return {};
    }
    const sockaddr *address = info->client_addr;
    if (address->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        // The raw address bytes serve as the key for counting, 16 of them for IPv6 and 4 for IPv4,
        // so the two kinds never compare equal.
        return std::string(reinterpret_cast<const char *>(&in6->sin6_addr), sizeof in6->sin6_addr);
    }
    const auto *in4 = reinterpret_cast<const sockaddr_in *>(address);
    return std::string(reinterpret_cast<const char *>(&in4->sin_addr), sizeof in4->sin_addr);
}

void onConnection(void *cls, MHD_Connection *connection, void ** /*socketContext*/,
                  MHD_ConnectionNotificationCode code)
{
    auto *server = static_cast<MetricsServer *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        server->connectionOpened(connection);
    } else {
        server->connectionClosed(connection);
    }
}

// Runs when a request ends for whatever reason, an aborted one included.
void onCompleted(void *cls, MHD_Connection *connection, void ** /*state*/, MHD_RequestTerminationCode /*why*/)
{
    static_cast<MetricsServer *>(cls)->requestAnswered(connection);
}

// libmicrohttpd's error log, on by MHD_USE_ERROR_LOG; without this it writes every message to stderr.
void onLibraryError(void *cls, const char *format, va_list arguments)
{
    // vsnprintf cuts a longer message to 511 characters and still terminates it.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    static_cast<MetricsServer *>(cls)->libraryError(text);
}

} // namespace

// Splits the text into host and port, then checks the port before the host. "[::1]:9100" has its
// "]:" at index 4, which gives host "::1" and port "9100". "9100" and ":9100" leave the host
// empty, so the loopback default of MetricsAddress stays.
std::optional<MetricsAddress> MetricsAddress::parse(const QString &text, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<MetricsAddress> {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    };
    MetricsAddress out;
    QString host;
    QString port = text;
    if (text.startsWith(QLatin1Char('['))) {
        const auto close = text.indexOf(QStringLiteral("]:"));
        if (close < 0) {
            return fail(QStringLiteral("an IPv6 address is written [ADDRESS]:PORT"));
        }
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else if (const auto colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
        // The split was at the last colon, so a colon left in the host means an IPv6 address
        // without brackets: "::1:80" could be read with or without a port.
        if (host.contains(QLatin1Char(':'))) {
            return fail(QStringLiteral("an IPv6 address is written [ADDRESS]:PORT"));
        }
    }
    bool ok = false;
    const uint number = port.toUInt(&ok, 10);
    if (!ok || number > 65535) {
        return fail(QStringLiteral("\"%1\" is not a port number (0-65535)").arg(port));
    }
    out.port = static_cast<std::uint16_t>(number);
    if (!host.isEmpty()) {
        // QHostAddress reads literal addresses only and looks no names up, so this one name is
        // translated by hand.
        if (host == QLatin1String("localhost")) {
            host = QStringLiteral("127.0.0.1");
        }
        const QHostAddress address(host);
        if (address.isNull() || (address.protocol() != QAbstractSocket::IPv4Protocol &&
                                 address.protocol() != QAbstractSocket::IPv6Protocol)) {
            return fail(QStringLiteral("\"%1\" is not an IP address").arg(host));
        }
        out.address = address;
    }
    return out;
}

QString MetricsAddress::toString() const
{
    // The brackets keep the port's colon apart from those of the address, in the form parse()
    // reads.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

MetricsServer::MetricsServer(Limits limits, Diagnostics diagnostics)
    : m_limits(limits), m_diagnostics(std::move(diagnostics)), m_errors("metrics: libmicrohttpd reported ")
{
    // Either hook may be left empty; filling both here lets the other methods call them without a
    // check.
    if (!m_diagnostics.clock) {
        m_diagnostics.clock = [] { return std::chrono::steady_clock::now(); };
    }
    if (!m_diagnostics.log) {
        m_diagnostics.log = [](const std::string &line) { LogUtil::info(line); };
    }
}

void MetricsServer::libraryError(const std::string &message)
{
    std::optional<std::string> line;
    {
        std::lock_guard lock(m_errorMutex);
        line = m_errors.record(message, m_diagnostics.clock());
    }
    // Logged after the lock is released, so a slow log does not block libraryErrors(), and the log
    // function may call it without a deadlock.
    if (line) {
        m_diagnostics.log(*line);
    }
}

std::uint64_t MetricsServer::libraryErrors() const
{
    std::lock_guard lock(m_errorMutex);
    return m_errors.total();
}

MetricsServer::~MetricsServer()
{
    if (m_reaper.joinable()) {
        {
            // The flag is set under the lock, or the reaper could test it, miss the notification
            // and then sleep on, and join() would hang.
            std::lock_guard lock(m_openMutex);
            m_stopping = true;
        }
        m_wakeReaper.notify_all();
        m_reaper.join();
    }
    // Called without m_openMutex, because stopping the daemon closes its connections and
    // connectionClosed() takes that mutex. Once it returns, both threads are gone and m_open can
    // be read without a lock.
    if (m_daemon) {
        mhd().stop_daemon(m_daemon);
    }
    for (const auto &[connection, open] : m_open) {
        ::close(open.socket);
    }
    // What was counted after the last line is told once at the end.
    if (const auto line = m_errors.flush()) {
        m_diagnostics.log(*line);
    }
}

// Fills in the socket address, loads the library and starts both threads. The idle timeout is the
// deadline rounded up to whole seconds: 5000 ms gives 5, 5001 ms gives 6. It is at least 1, since
// libmicrohttpd takes 0 as no timeout.
bool MetricsServer::listen(const MetricsAddress &where, std::string *error)
{
    std::string reason;
    sockaddr_storage storage{};
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
    if (where.address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(where.port);
        // These bytes are already in network order, whereas toIPv4Address() below returns a
        // host-order number that needs htonl.
        const Q_IPV6ADDR bytes = where.address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        flags |= MHD_USE_IPv6;
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(where.port);
        in4->sin_addr.s_addr = htonl(where.address.toIPv4Address());
    }
    // libmicrohttpd's own timeout only counts idle time; the reaper below enforces the deadline.
    const auto idleSeconds =
        static_cast<unsigned>(std::max<long long>(1, (m_limits.requestDeadline.count() + 999) / 1000));
    const MicroHttpd *library = MicroHttpd::load(&reason);
    if (!library) {
        if (error) {
            *error = "cannot serve HTTP without libmicrohttpd: " + reason;
        }
        return false;
    }
    // The logger goes first, or the library writes what comes before it to stderr.
    m_daemon = library->start_daemon(
        flags, where.port, nullptr, nullptr, &onRequest, this, MHD_OPTION_EXTERNAL_LOGGER, &onLibraryError,
        this, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<const sockaddr *>(&storage), MHD_OPTION_CONNECTION_LIMIT, m_limits.connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, m_limits.perAddress + 1, MHD_OPTION_CONNECTION_TIMEOUT,
        idleSeconds, MHD_OPTION_NOTIFY_CONNECTION, &onConnection, this, MHD_OPTION_NOTIFY_COMPLETED,
        &onCompleted, this, MHD_OPTION_END);
    if (!m_daemon) {
        if (error) {
            *error = "cannot listen on " + where.toString().toStdString();
        }
        return false;
    }
    // With port 0 the system chose the port, so the daemon is asked which one it got.
    const MHD_DaemonInfo *info = mhd().get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : where.port;
    // Started last, so a failed listen() leaves no thread to join. A connection opened before this
    // is not missed, as the reaper looks at m_open before it sleeps.
    m_reaper = std::thread([this] { cutOverdue(); });
    return true;
}

void MetricsServer::connectionOpened(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = mhd().get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) {
        return;
    }
    // Close-on-exec keeps the duplicate from leaking into child processes, where it would hold the
    // connection open.
    const int socket = ::fcntl(info->connect_fd, F_DUPFD_CLOEXEC, 0);
    if (socket < 0) {
        return;
    }
    const std::string address = clientAddress(connection);
    std::lock_guard lock(m_openMutex);
    m_open[connection] = Open{socket, address, std::chrono::steady_clock::now(), false, false};
    // The reaper sleeps while nothing is open.
    m_wakeReaper.notify_one();
    // libmicrohttpd lets one more in per address than the limit; that one takes the oldest waiting one's
    // place.
    unsigned fromThere = 0;
    Open *oldestWaiting = nullptr;
    for (auto &[other, open] : m_open) {
        // A cut connection stays in the table until the library closes it, but its place is
        // already given up and must not be counted again.
        if (open.cut || open.address != address) {
            continue;
        }
        ++fromThere;
        if (other != connection && !open.requestIn && (!oldestWaiting || open.since < oldestWaiting->since)) {
            oldestWaiting = &open;
        }
    }
    // With perAddress 4, a fifth connection makes the count 5 and the oldest waiting one is cut.
    // If the other four are all being answered, none is cut and the fifth stays as well.
    if (fromThere > m_limits.perAddress && oldestWaiting) {
        ::shutdown(oldestWaiting->socket, SHUT_RDWR);
        oldestWaiting->cut = true;
    }
}

void MetricsServer::requestArrived(MHD_Connection *connection)
{
    std::lock_guard lock(m_openMutex);
    if (const auto it = m_open.find(connection); it != m_open.end()) {
        it->second.requestIn = true;
    }
}

void MetricsServer::connectionClosed(MHD_Connection *connection)
{
    std::lock_guard lock(m_openMutex);
    // The library's own socket is not touched here; only the duplicate from connectionOpened() is
    // closed, which would otherwise leak with each connection.
    if (const auto it = m_open.find(connection); it != m_open.end()) {
        ::close(it->second.socket);
        m_open.erase(it);
    }
}

void MetricsServer::requestAnswered(MHD_Connection *connection)
{
    std::lock_guard lock(m_openMutex);
    if (const auto it = m_open.find(connection); it != m_open.end()) {
        // A kept-alive connection gets a fresh deadline for its next request and counts as waiting
        // again.
        it->second.since = std::chrono::steady_clock::now();
        it->second.requestIn = false;
    }
}

void MetricsServer::cutOverdue()
{
    // A quarter of the deadline, within bounds: 5000 ms gives 1250 and is held to 250, 20 ms gives
    // 5 and is raised to 10. An overdue connection is thus cut about one step late at most.
    const auto step = std::clamp<std::chrono::milliseconds>(
        m_limits.requestDeadline / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(250));
    std::unique_lock lock(m_openMutex);
    while (!m_stopping) {
        // Between scrapes nothing is open, and a server that runs all day need not wake four times a second.
        if (m_open.empty()) {
            // Waiting releases the mutex, so the server thread can add and remove connections
            // meanwhile.
            m_wakeReaper.wait(lock, [this] { return m_stopping || !m_open.empty(); });
        } else {
            m_wakeReaper.wait_for(lock, step);
        }
        const auto now = std::chrono::steady_clock::now();
        for (auto &[connection, open] : m_open) {
            // The cut mark keeps a connection from being shut down twice. shutdown() acts on the
            // connection behind the descriptor, so using it on the duplicate ends the library's
            // socket too.
            if (!open.cut && now - open.since >= m_limits.requestDeadline) {
                // The server thread sees the end of the stream and closes the connection itself.
                ::shutdown(open.socket, SHUT_RDWR);
                open.cut = true;
            }
        }
    }
}

void MetricsServer::publish(std::string text)
{
    // The text is replaced as a whole under the lock, so a scrape gets either the old one or the
    // new one, never a mix.
    std::lock_guard lock(m_mutex);
    m_text = std::move(text);
}

std::string MetricsServer::current() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}
