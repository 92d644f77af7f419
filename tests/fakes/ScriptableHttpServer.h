#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <vector>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests that exercise a real HTTP client: every path answers
// with a scripted status, body and delay, and every request is recorded so a test can assert exactly
// what the client sent. One request per connection; the server closes the connection after answering.
class ScriptableHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Reply {
        int status = 200;
        QByteArray body;
        std::chrono::milliseconds delay{0};
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    struct Received {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    explicit ScriptableHttpServer(QObject *parent = nullptr);

    // Listens on a free port of 127.0.0.1.
    bool listen();
    void close();
    quint16 port() const;
    QString baseAddress() const;

    // Paths without a scripted reply answer 404 with an empty body.
    void setReply(const QByteArray &path, Reply reply);

    const std::vector<Received> &received() const { return m_received; }
    std::vector<Received> receivedFor(const QByteArray &path) const;
    void clearReceived() { m_received.clear(); }

signals:
    void requestReceived(const QByteArray &path);
    // Emitted when the scripted delay has passed, whether or not the client is still connected.
    void replied(const QByteArray &path);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &path);

    QTcpServer m_server;
    QHash<QByteArray, Reply> m_replies;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    std::vector<Received> m_received;
};
