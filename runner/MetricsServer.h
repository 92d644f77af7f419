#pragma once

#include "runner/ErrorLogThrottle.h"

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct MHD_Connection;
struct MHD_Daemon;

// Where --metrics-listen serves: an address (loopback unless one is given) and a port (0: any free one).
struct MetricsAddress {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    std::uint16_t port = 0;

    // "ADDRESS:PORT", "[IPv6]:PORT", ":PORT" or "PORT"; no value (and the reason in `error`) otherwise.
    static std::optional<MetricsAddress> parse(const QString &text, QString *error = nullptr);
    QString toString() const;
};

// Serves the latest OpenMetrics text at GET /metrics over HTTP (libmicrohttpd, its own thread). The event
// loop hands in a new text with publish(); the server thread only copies the last one under a lock, so a
// scrape never touches the application's state.
//
// Clients cannot hold the scrapes up: each address gets a few connections, and a request must have arrived
// in full within a deadline (counted from the connection or from the previous answer on it); a connection
// past it is cut, however steadily it trickles bytes in. A new connection from an address that has all its
// connections open takes the place of its oldest one still waiting for a request, so clients that keep
// reconnecting cannot crowd out a scraper on the same address either.
class MetricsServer
{
public:
    struct Limits {
        unsigned connections = 16;
        unsigned perAddress = 4;
        std::chrono::milliseconds requestDeadline{5000};
    };

    // Where the server's own troubles go: libmicrohttpd's error messages (one per aborted connection, which
    // any client can cause) are counted and told at most once a minute.
    struct Diagnostics {
        std::function<std::chrono::steady_clock::time_point()> clock;
        std::function<void(const std::string &line)> log;
    };

    MetricsServer() : MetricsServer(Limits{}) {}
    explicit MetricsServer(Limits limits, Diagnostics diagnostics = {});
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Starts listening; false with the reason in `error` when the address cannot be bound.
    bool listen(const MetricsAddress &where, std::string *error = nullptr);
    // The port actually bound (useful with port 0); 0 when not listening.
    std::uint16_t port() const { return m_port; }

    void publish(std::string text);
    std::string current() const;

    // Called on the server thread by libmicrohttpd.
    void connectionOpened(MHD_Connection *connection);
    void connectionClosed(MHD_Connection *connection);
    void requestArrived(MHD_Connection *connection);
    void requestAnswered(MHD_Connection *connection);
    void libraryError(const std::string &message);
    // libmicrohttpd's error messages so far, whether told yet or not.
    std::uint64_t libraryErrors() const;

private:
    struct Open {
        int socket = -1; // our own duplicate, so cutting it never hits a number reused meanwhile
        std::string address;
        std::chrono::steady_clock::time_point since;
        bool requestIn = false; // a whole request arrived and is being answered
        bool cut = false;
    };

    void cutOverdue();

    Limits m_limits;
    Diagnostics m_diagnostics;
    mutable std::mutex m_errorMutex;
    ErrorLogThrottle m_errors;
    MHD_Daemon *m_daemon = nullptr;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::string m_text;

    std::mutex m_openMutex;
    std::condition_variable m_wakeReaper;
    bool m_stopping = false;
    std::map<MHD_Connection *, Open> m_open;
    std::thread m_reaper;
};
