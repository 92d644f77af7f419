#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// The one way the application talks to the account service: a JSON POST carrying the installation's
// identification and, while signed in, the user's token; the service's reply envelope is unpacked into
// exactly one of two callbacks. A reply that is not an envelope at all is a failure too.
class Request : public QObject
{
public:
    // The "data" of a successful reply, or no value when the reply has no "data" member.
    using Success = std::function<void(const std::optional<nlohmann::ordered_json> &data)>;
    using Failure = std::function<void(const QString &message)>;

    static constexpr std::chrono::milliseconds defaultDeadline{10000};

    // The shared instance; created on first use with the configured base address.
    static Request &instance();

    explicit Request(QUrl baseAddress, std::chrono::milliseconds deadline = defaultDeadline,
                     QObject *parent = nullptr);
    ~Request() override;

    // path is appended to the base address ("/m/api/login"). Returns at once; later exactly one
    // callback runs (failure texts are translated).
    void post(const QString &path, nlohmann::ordered_json params, Success success, Failure failure);

    QUrl baseAddress() const { return m_baseAddress; }
    void setBaseAddress(QUrl baseAddress) { m_baseAddress = std::move(baseAddress); }
    std::chrono::milliseconds deadline() const { return m_deadline; }
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

    // Replaces the network access the requests go through (the fuzz targets hand in one that answers from
    // memory); the Request takes ownership.
    void setNetworkAccessManager(QNetworkAccessManager *network);

    // Closes kept-alive connections that are idle, so none outlives a change of service (the runner's
    // address option, a test stopping its service).
    void closeIdleConnections();

    // Passwords and tokens must never cross the network in clear text: plain http is allowed only
    // to this machine, anything else must be https (certificates are always verified). Returns an
    // empty text when the address may be used, otherwise why not.
    static QString refusalFor(const QUrl &url);

    // A redirect is followed only to the same origin (scheme, host and port) as the request it answers,
    // and only where refusalFor allows. Returns an empty text when it may be followed, otherwise why not.
    static QString redirectRefusal(const QUrl &from, const QUrl &to);

private:
    QNetworkAccessManager *network();

    QUrl m_baseAddress;
    std::chrono::milliseconds m_deadline;
    QNetworkAccessManager *m_network;
};
