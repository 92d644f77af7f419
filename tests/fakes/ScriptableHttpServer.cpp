/*
 * A small HTTP server on the loopback address that answers each path with the reply a test
 * scripted for it. onNewConnection() gives each socket a buffer, onReadyRead() collects bytes
 * there until a request is complete, records it and emits requestReceived(), and a timer then
 * leads to answer() and replied(). Each connection serves one request and is closed after the
 * answer.
 */
#include "tests/fakes/ScriptableHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace
{

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

ScriptableHttpServer::ScriptableHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptableHttpServer::onNewConnection);
}

bool ScriptableHttpServer::listen()
{
    // Port 0 lets the system pick a free port, so port() and baseAddress() are useful only after
    // this succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void ScriptableHttpServer::close()
{
    m_server.close();
}

quint16 ScriptableHttpServer::port() const
{
    return m_server.serverPort();
}

QString ScriptableHttpServer::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void ScriptableHttpServer::setReply(const QByteArray &path, Reply reply)
{
    m_replies.insert(path, std::move(reply));
}

std::vector<ScriptableHttpServer::Received> ScriptableHttpServer::receivedFor(const QByteArray &path) const
{
    std::vector<Received> found;
    for (const Received &request : m_received) {
        if (request.path == path)
            found.push_back(request);
    }
    return found;
}

void ScriptableHttpServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptableHttpServer::onReadyRead(QTcpSocket *socket)
{
    // The buffer entry exists only while a request is awaited; bytes that come after a complete
    // request are ignored.
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();

    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 2)
        return;

    Received request;
    request.method = requestLine.at(0);
    // The target is kept as sent, query included, so "/a?x=1" does not match a reply set for "/a".
    request.path = requestLine.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n": with headerEnd 60 and a length of 10, the request is
    // complete at 74 bytes.
    if (buffer.size() - (headerEnd + 4) < length)
        return; // body not complete yet
    request.body = buffer.mid(headerEnd + 4, length);
    // This ends the life of what buffer refers to, so the body has to be copied out before.
    m_buffers.remove(socket);

    const QByteArray path = request.path;
    m_received.push_back(std::move(request));
    emit requestReceived(path);

    const auto delay = m_replies.value(path).delay;
    // The socket may be deleted during the delay, which turns the guard null. replied() is emitted
    // even then, so a test waiting for it goes on.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(delay, this, [this, guard, path] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState)
            answer(guard, path);
        emit replied(path);
    });
}

void ScriptableHttpServer::answer(QTcpSocket *socket, const QByteArray &path)
{
    const bool scripted = m_replies.contains(path);
    // The reply is looked up again here, so a setReply() during the delay changes the answer but
    // not the delay. A path without a script gets an empty 404.
    const Reply reply = scripted ? m_replies.value(path) : Reply{404, {}, {}, {}};
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += reply.body;
    socket->write(out);
    // Qt closes the socket only after the pending bytes are written, so the answer is not cut
    // short.
    socket->disconnectFromHost();
}
