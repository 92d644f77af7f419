#pragma once

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
class MetricsServer
{
public:
    MetricsServer();
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Starts listening; false with the reason in `error` when the address cannot be bound.
    bool listen(const MetricsAddress &where, std::string *error = nullptr);
    // The port actually bound (useful with port 0); 0 when not listening.
    std::uint16_t port() const { return m_port; }

    void publish(std::string text);
    std::string current() const;

private:
    MHD_Daemon *m_daemon = nullptr;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::string m_text;
};
