/*
 * Serves canned HTTP/1.1 responses to local test clients. The server's pendingConnectionAvailable
 * drives accept(), which parents each socket to the responder and sends its readyRead to
 * readRequest(). readRequest() gathers bytes on the socket until the blank line that ends the
 * head, takes a response from the target's route queue, and then hangs, holds, closes, writes raw
 * bytes or calls answer(). answer() builds the head and body and hands any filler to sendFiller(),
 * which writes it as the client drains the socket or as a timer ticks. The public requests,
 * answered, accepted and hungUp members record what happened for the tests to check.
 */
#include "support/httpresponder.h"

#include <QSslServer>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Reason phrase for the status line; any code not listed here gets the generic word "Status", and
// the number before it still carries the meaning.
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

// Size of one filler piece when not trickling, and also the most unsent bytes sendFiller lets pile
// up in the socket before it waits for bytesWritten.
constexpr qint64 kChunk = 64 * 1024;

} // namespace

// A server passed in without a parent is adopted, so it is deleted with the responder; one that
// already has a parent stays with its owner. m_tls is fixed here from the server's type, so base()
// says https only for a QSslServer.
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
    // Port 0 lets the system pick a free port; base() reads the chosen one back through
    // serverPort().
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
    // Each call appends to the path's queue rather than replacing it; readRequest decides how the
    // queue is used up.
    m_routes[path].append(response);
}

void HttpResponder::releaseHeld()
{
    // The list is swapped out first, so anything held while the loop runs goes into a fresh
    // m_held. A socket deleted meanwhile reads as null through its QPointer and is skipped.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& h : held)
        if (h.socket)
            answer(h.socket, h.response);
}

void HttpResponder::accept()
{
    // One signal can stand for several connections, so the queue is drained. Bytes that arrived
    // before these connections were made raise no new readyRead, so they are read at once.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        ++accepted;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // Counts every disconnect, including those the responder starts itself through
        // disconnectFromHost.
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++hungUp; });
        // The socket deletes itself after a hang-up; Held entries and delayed timers see that
        // through their QPointer and their context object.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void HttpResponder::readRequest(QTcpSocket* socket)
{
    // A request head can come in several reads, so the bytes so far are kept on the socket as its
    // "request" property and new ones are appended. Only the head is awaited; no body is read.
    auto buffer = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", buffer);
    // The "answered" property makes later reads on the same connection do nothing: one request per
    // connection, as the "Connection: close" header promises.
    if (!buffer.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    // The target is the second word of the request line: "GET /a?b=1 HTTP/1.1" gives "/a?b=1". A
    // line with fewer words gives an empty target.
    const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QByteArray target = line.value(1);
    requests.append(target);

    Response response;
    auto found = m_routes.find(target);
    if (found == m_routes.end() || found->isEmpty()) {
        response.status = 404;
        response.body = "Not here";
    } else {
        // While more than one response is queued, the first is taken off; the last is never
        // removed, so it repeats. With the queue [A, B], requests get A, B, B, B and so on.
        response = found->size() > 1 ? found->takeFirst() : found->first();
    }
    // Hang and Hold leave the connection open with nothing sent. Raw and both endless modes count
    // as answered as soon as they write.
    switch (response.mode) {
    case Response::Mode::Hang:
        return;
    case Response::Mode::Hold:
        m_held.append({socket, response});
        return;
    case Response::Mode::Close:
        socket->disconnectFromHost();
        return;
    case Response::Mode::Raw:
        ++answered;
        socket->write(response.body);
        if (response.floodBytes != 0)
            sendFiller(socket, response);
        return;
    case Response::Mode::EndlessHeaders:
        ++answered;
        socket->write("HTTP/1.1 200 OK\r\n");
        sendFiller(socket, response);
        return;
    case Response::Mode::EndlessInterim:
        ++answered;
        sendFiller(socket, response);
        return;
    case Response::Mode::Answer:
        answer(socket, response);
        return;
    }
}

void HttpResponder::answer(QTcpSocket* socket, const Response& response)
{
    if (response.delayMs > 0) {
        // The copy has its delay cleared, so the timed call answers at once instead of waiting
        // again.
        Response now = response;
        now.delayMs = 0;
        // Dropped with the socket, should the client hang up first.
        QTimer::singleShot(response.delayMs, socket, [this, socket, now] { answer(socket, now); });
        return;
    }
    ++answered;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    // Chunked wins over lengthless. Content-Length counts the filler too, with a negative count
    // taken as zero: a 5-byte body with floodBytes 1000 gives "Content-Length: 1005".
    if (response.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!response.lengthless)
        head +=
            "Content-Length: " +
            QByteArray::number(response.body.size() + std::max<qint64>(response.floodBytes, 0)) +
            "\r\n";
    if (!response.location.isEmpty())
        head += "Location: " + response.location + "\r\n";
    // Every answer tells the client the connection closes, and the server hangs up after the last
    // byte.
    head += "Connection: close\r\n\r\n";
    const auto chunk = [&response](const QByteArray& data) {
        // Frames a piece as hex size, CRLF, data, CRLF: a 10-byte body goes out as "a\r\n", the
        // body, "\r\n". An empty body is skipped, since a zero-size chunk would end the body
        // early.
        return response.chunked ? QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n"
                                : data;
    };
    socket->write(head + (response.body.isEmpty() ? QByteArray() : chunk(response.body)));
    // With no filler the answer is complete: the final zero chunk is added when chunked.
    // disconnectFromHost waits for the pending bytes before it closes.
    if (response.floodBytes == 0) {
        if (response.chunked)
            socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    sendFiller(socket, response);
}

// The filler goes out a piece at a time as the client takes it (or one byte per trickle pause),
// up to its full size unless the client hangs up first or it has none.
void HttpResponder::sendFiller(QTcpSocket* socket, const Response& response)
{
    // The count is shared by the copy of the lambda kept by the connection and the direct call
    // below, so each call sees what the others left.
    auto left = std::make_shared<qint64>(response.floodBytes);
    const bool endless = response.floodBytes < 0;
    const char byte = response.floodByte;
    const bool chunked = response.chunked;
    const bool headers = response.mode == Response::Mode::EndlessHeaders;
    const bool interim = response.mode == Response::Mode::EndlessInterim;
    // Trickling sends one byte per timer tick; otherwise pieces of kChunk go out.
    const qint64 piece = response.trickleMs > 0 ? 1 : kChunk;
    const auto more = [socket, left, endless, byte, chunked, headers, interim, piece] {
        // Leaving early while more than kChunk is unsent lets a slow client set the pace; the next
        // bytesWritten or tick calls again.
        if ((!endless && *left <= 0) || socket->bytesToWrite() > kChunk)
            return;
        // For example, floodBytes 100000 without trickle goes out as 65536 and then 34464 bytes,
        // after which the count is 0 and the connection is closed.
        const qint64 n = endless ? piece : std::min(*left, piece);
        *left -= n;
        QByteArray data(n, byte);
        if (interim)
            data = QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(n / 32 + 1);
        else if (headers)
            data =
                "X-Zegarnik-" + QByteArray::number(qint64(*left) & 0xffffff) + ": " + data + "\r\n";
        else if (chunked)
            data = QByteArray::number(n, 16) + "\r\n" + data + "\r\n";
        socket->write(data);
        if (!endless && *left == 0) {
            if (chunked)
                socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
        }
    };
    if (response.trickleMs > 0) {
        // The timer is a child of the socket, and the connections use the socket as their context,
        // so pacing stops when the socket is deleted.
        auto* pace = new QTimer(socket);
        connect(pace, &QTimer::timeout, socket, more);
        pace->start(response.trickleMs);
    } else {
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
    }
    // The first piece is written here; with bytesWritten pacing, nothing else would start the
    // flow.
    more();
}
