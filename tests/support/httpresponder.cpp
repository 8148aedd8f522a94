#include "support/httpresponder.h"

#include <QSslServer>
#include <QTcpServer>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

constexpr qint64 kChunk = 64 * 1024;

} // namespace

HttpResponder::HttpResponder(QTcpServer* server, QObject* parent)
    : QObject(parent), m_server(server ? server : new QTcpServer(this)),
      m_tls(qobject_cast<QSslServer*>(m_server) != nullptr)
{
    if (!m_server->parent())
        m_server->setParent(this);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpResponder::accept);
}

HttpResponder::~HttpResponder() = default;

bool HttpResponder::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QString HttpResponder::base() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_server->serverPort());
}

void HttpResponder::route(const QByteArray& path, const Response& response)
{
    m_routes[path].append(response);
}

void HttpResponder::releaseHeld()
{
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& h : held)
        if (h.socket)
            answer(h.socket, h.response);
}

void HttpResponder::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void HttpResponder::readRequest(QTcpSocket* socket)
{
    auto buffer = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", buffer);
    if (!buffer.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QByteArray target = line.value(1);
    requests.append(target);

    Response response;
    auto found = m_routes.find(target);
    if (found == m_routes.end() || found->isEmpty()) {
        response.status = 404;
        response.body = "Not here";
    } else {
        response = found->size() > 1 ? found->takeFirst() : found->first();
    }
    switch (response.mode) {
    case Response::Mode::Hang:
        return;
    case Response::Mode::Hold:
        m_held.append({socket, response});
        return;
    case Response::Mode::Answer:
        answer(socket, response);
        return;
    }
}

void HttpResponder::answer(QTcpSocket* socket, const Response& response)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size() + response.floodBytes) +
            "\r\n";
    if (!response.location.isEmpty())
        head += "Location: " + response.location + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + response.body);
    if (response.floodBytes == 0) {
        socket->disconnectFromHost();
        return;
    }
    // The filler goes out a chunk at a time as the client takes it, up to its full size unless
    // the client hangs up first.
    auto left = std::make_shared<qint64>(response.floodBytes);
    const char byte = response.floodByte;
    const auto more = [socket, left, byte] {
        if (*left <= 0 || socket->bytesToWrite() > kChunk)
            return;
        const qint64 n = std::min(*left, kChunk);
        *left -= n;
        socket->write(QByteArray(n, byte));
        if (*left == 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}
