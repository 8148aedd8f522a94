#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

class QTcpServer;

// A small HTTP/1.1 server on 127.0.0.1 for the tests: answers GET requests by path with canned
// responses, and can also hang, hold an answer back, or flood.
class HttpResponder final : public QObject
{
    Q_OBJECT

public:
    struct Response
    {
        enum class Mode {
            Answer, // the response at once (or after delayMs)
            Hang,   // reads the request and never answers
            Hold,   // answers when the test calls releaseHeld()
            Close,  // reads the request and hangs up without a word
            Raw,    // sends the body as it is, no status line or headers, then any filler as it is;
                    // stays connected
            EndlessHeaders, // a status line, then header lines that never end
            EndlessInterim, // interim answers ("100 Continue") that never end
        };
        int status = 200;
        QByteArray contentType = "text/plain";
        QByteArray body;
        // Filler bytes sent after the body, in chunks, as part of it; a negative count never ends.
        qint64 floodBytes = 0;
        char floodByte = '1';
        // The body in chunked transfer encoding, without a length.
        bool chunked = false;
        // No length at all: the body ends where the server hangs up.
        bool lengthless = false;
        // Filler sent a byte at a time with this pause between bytes, instead of in bulk.
        int trickleMs = 0;
        // The answer starts after this pause.
        int delayMs = 0;
        QByteArray location;
        Mode mode = Mode::Answer;
    };

    // server: the listening socket to use (a QSslServer for HTTPS); a plain QTcpServer if null.
    explicit HttpResponder(QTcpServer* server = nullptr, QObject* parent = nullptr);
    ~HttpResponder() override;

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    // "http://127.0.0.1:PORT" (https for a QSslServer).
    QString base() const;

    // Queues a response for path (with its query). Requests take the queued responses in turn;
    // the last one stays for every later request. Unknown paths get 404.
    void route(const QByteArray& path, const Response& response);
    // Sends the responses held back so far.
    void releaseHeld();

    // The request targets received, in order.
    QList<QByteArray> requests;
    // Responses whose first byte went out.
    int answered = 0;
    // Connections accepted, and those closed since.
    int accepted = 0;
    int hungUp = 0;

private:
    struct Held
    {
        QPointer<QTcpSocket> socket;
        Response response;
    };

    void accept();
    void readRequest(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);
    void sendFiller(QTcpSocket* socket, const Response& response);

    QTcpServer* m_server;
    bool m_tls;
    QHash<QByteArray, QList<Response>> m_routes;
    QList<Held> m_held;
};
