/*
 * Brings the HTTP(S) service up and down around one libmicrohttpd daemon. start() checks the
 * options and the handler first, then binds the socket, and creates the dispatcher and the daemon
 * last, so a bad setting fails before anything is bound. From then on the daemon calls
 * HttpDispatcher for requests and onConnection for opened and closed connections. A non-null
 * m_daemon marks the server as running: start() refuses while it is set, and stop() has nothing to
 * do without it.
 */
#include "server/HttpServer.h"

#include "server/HttpDispatcher.h"
#include "server/ListeningSocket.h"
#include "server/ServiceLog.h"

#include <microhttpd.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

namespace server
{

namespace
{

// An empty file gives an empty string rather than nullopt, which is why start() tests for both.
std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// cls is the watchdog registered in start(). A code other than STARTED is taken as the close.
void onConnection(void *cls, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode code)
{
    auto &watchdog = *static_cast<ConnectionWatchdog *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const auto *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        watchdog.opened(connection, info ? info->connect_fd : MHD_INVALID_SOCKET);
    } else {
        watchdog.closed(connection);
    }
}

} // namespace

// m_options is declared before m_watchdog and so is filled first; the options parameter has been
// moved from by the time the timeout is read.
HttpServer::HttpServer(HttpServerOptions options, HttpHandler &handler, const ServiceLog &log)
    : m_options(std::move(options)), m_handler(handler), m_log(log), m_watchdog(m_options.requestTimeout)
{
}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start(std::string *error)
{
    const auto fail = [&](const std::string &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (m_daemon)
        return fail("already started");
    // One file name is enough to count as TLS, so that a forgotten second one is an error and not
    // a fall back to plain HTTP.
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
    } else if (!ListeningSocket::isLoopback(m_options.host)) {
        return fail("refusing plain HTTP on " + m_options.host +
                    ", which is not a loopback address; give --cert and --key to serve HTTPS");
    }
    if (const auto reason = m_handler.unservable())
        return fail(*reason);

    // Until release() below, a return from start() closes the socket through this object's
    // destructor.
    ListeningSocket listener;
    if (!listener.open(m_options.host, m_options.port))
        return fail("cannot listen on " + m_options.host + ":" + std::to_string(m_options.port));
    m_port = listener.port();

    m_dispatcher = std::make_unique<HttpDispatcher>(m_options, m_handler, m_log, m_watchdog);
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
    if (tls)
        flags |= MHD_USE_TLS;
    // Room for the request line, the headers and a slice of the body; larger headers are refused.
    const std::size_t memory = std::max<std::size_t>(8 * 1024, m_options.maxHeaderBytes * 2);
    // With the default maxHeaderBytes of 16384, memory is 32768 bytes per connection; settings
    // under 4096 still get 8192. The idle timeout is raised to at least 1 second because
    // libmicrohttpd reads 0 as no timeout.
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_LISTEN_SOCKET, listener.fd(), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(std::max(m_options.maxConnections, 1)), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT,
         static_cast<intptr_t>(std::max<long>(1, m_options.idleTimeout.count())), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(memory), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&HttpDispatcher::onCompleted),
         m_dispatcher.get()},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&onConnection), &m_watchdog},
    };
    if (m_options.connectionsPerAddress > 0)
        items.push_back({MHD_OPTION_PER_IP_CONNECTION_LIMIT, m_options.connectionsPerAddress, nullptr});
    if (tls) {
        items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, cert.data()});
        items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, key.data()});
        items.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0,
                         const_cast<char *>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2")});
    }
    // Must stay the last item: it ends the array, while the MHD_OPTION_END in the call ends the
    // argument list.
    items.push_back({MHD_OPTION_END, 0, nullptr});

    // Started before the daemon, whose thread may report a connection as soon as it runs.
    m_watchdog.start();
    m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &HttpDispatcher::onRequest, m_dispatcher.get(),
                                MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
    if (!m_daemon) {
        m_watchdog.stop();
        m_dispatcher.reset();
        return fail(tls ? "cannot load the TLS certificate or key" : "cannot serve on " + m_options.host);
    }
    listener.release(); // the daemon's now; stop() closes it
    m_log.write("listening on " + m_options.host + ":" + std::to_string(m_port) + (tls ? " (https)" : " (http)"));
    return true;
}

bool HttpServer::stop()
{
    if (!m_daemon)
        return true;
    // No new connections; those open keep being served until their requests are answered.
    const auto listening = MHD_quiesce_daemon(m_daemon);
    // Quiescing hands the listening socket back, and the daemon no longer closes it.
    if (listening != MHD_INVALID_SOCKET)
        ::close(listening);
    const bool drained = m_dispatcher->drain(m_options.stopGrace);
    // Comes after drain(), since libmicrohttpd must not be stopped while connections are
    // suspended.
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    m_dispatcher->finishWorkers();
    if (drained)
        m_dispatcher.reset();
    else
        (void)m_dispatcher.release(); // threads still inside a call keep using it
    // Stopped after the daemon, which still reports the connections it closes to the watchdog.
    m_watchdog.stop();
    return drained;
}

} // namespace server
