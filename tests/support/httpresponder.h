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
            Answer, // the response at once
            Hang,   // reads the request and never answers
            Hold,   // answers when the test calls releaseHeld()
        };
        int status = 200;
        QByteArray contentType = "text/plain";
        QByteArray body;
        // Filler bytes sent after the body, in chunks, as part of it.
        qint64 floodBytes = 0;
        char floodByte = '1';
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

private:
    struct Held
    {
        QPointer<QTcpSocket> socket;
        Response response;
    };

    void accept();
    void readRequest(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);

    QTcpServer* m_server;
    bool m_tls;
    QHash<QByteArray, QList<Response>> m_routes;
    QList<Held> m_held;
};
