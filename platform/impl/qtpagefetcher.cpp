#include "platform/impl/qtpagefetcher.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTextDocumentFragment>
#include <QTimer>

namespace {

bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https");
}

int portOf(const QUrl& url)
{
    return url.port(url.scheme() == u"https" ? 443 : 80);
}

// A redirect is followed to the same origin, or anywhere over HTTPS. So a redirect never leads
// from HTTPS down to plain HTTP, never to another host in the clear, and never to a scheme other
// than the web's (file:, data:).
bool redirectAllowed(const QUrl& from, const QUrl& to)
{
    if (!isWebAddress(to))
        return false;
    if (to.scheme() == u"https")
        return true;
    return to.scheme() == from.scheme() && to.host() == from.host() && portOf(to) == portOf(from);
}

QString pageTextOf(const QByteArray& body, const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    const bool html = mediaType == "text/html" || mediaType == "application/xhtml+xml";
    QStringDecoder decoder;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        if (parameter.toLower().startsWith("charset=")) {
            QByteArray name = parameter.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            decoder = QStringDecoder(name.constData());
        }
    }
    if (!decoder.isValid())
        decoder =
            html ? QStringDecoder::decoderForHtml(body) : QStringDecoder(QStringDecoder::Utf8);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    if (html)
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
    return text.trimmed();
}

} // namespace

// One page on its way, over a socket of its own: sends a plain HTTP/1.1 GET, reads the answer
// within fixed limits, follows the allowed redirects itself, watches the clock, and reports
// exactly once. Qt 6.4's network access manager reads headers in a thread that an endless stream
// of them keeps busy for good: neither abort() nor deleting the manager stops it, and the program
// would fill its memory with a hostile server's headers. Here everything runs on the caller's
// thread in small steps, and closing the socket ends it all at once.
class PageLoad final : public QObject
{
public:
    PageLoad(QtPageFetcher* fetcher, quint64 request, const QUrl& address,
             std::chrono::milliseconds timeLimit)
        : QObject(fetcher), m_fetcher(fetcher), m_request(request)
    {
        auto* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this] { end(QString()); });
        deadline->start(timeLimit);
        get(address);
    }

private:
    // The status line and the headers together; no real version file needs more.
    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;

    enum class Stage {
        Head,      // status line and headers
        Body,      // a body of known length, or one that ends when the server hangs up
        ChunkSize, // the size line of the next chunk
        Chunk,     // the data of a chunk
        ChunkEnd,  // the line break after a chunk's data
    };

    void get(const QUrl& address)
    {
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
        }
        m_current = address;
        m_stage = Stage::Head;
        m_buffer.clear();
        m_body.clear();
        m_status = 0;
        m_length = -1;
        m_chunked = false;
        m_headers.clear();
        m_socket = new QSslSocket(this);
        // The answer is read as it comes, a piece at a time.
        m_socket->setReadBufferSize(64 * 1024);
        connect(m_socket, &QSslSocket::readyRead, this, &PageLoad::readMore);
        connect(m_socket, &QAbstractSocket::disconnected, this, &PageLoad::hungUp);
        // Certificate errors are never ignored: the socket then fails like any other.
        connect(m_socket, &QAbstractSocket::errorOccurred, this, &PageLoad::socketError);
        const auto port = quint16(portOf(address));
        if (address.scheme() == u"https") {
            connect(m_socket, &QSslSocket::encrypted, this, &PageLoad::sendRequest);
            m_socket->connectToHostEncrypted(address.host(), port);
        } else {
            connect(m_socket, &QAbstractSocket::connected, this, &PageLoad::sendRequest);
            m_socket->connectToHost(address.host(), port);
        }
    }

    void sendRequest()
    {
        QByteArray target =
            m_current.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (target.isEmpty())
            target = "/";
        const QByteArray agent =
            (QCoreApplication::applicationName() + u'/' + QCoreApplication::applicationVersion())
                .toUtf8();
        m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " +
                        m_current.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toUtf8() +
                        "\r\nUser-Agent: " + agent +
                        "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    }

    void readMore()
    {
        while (!m_done && m_socket && m_socket->bytesAvailable() > 0) {
            m_buffer += m_socket->read(16 * 1024);
            if (!parse())
                return;
        }
    }

    // Takes what the buffer holds; false once the load has ended.
    bool parse()
    {
        for (;;) {
            switch (m_stage) {
            case Stage::Head: {
                const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (m_buffer.size() > kMaxHeadBytes)
                        return fail();
                    return true;
                }
                if (end > kMaxHeadBytes || !readHead(m_buffer.left(end)))
                    return fail();
                m_buffer.remove(0, end + 4);
                // An interim answer ("100 Continue") comes before the real one.
                if (m_status < 200)
                    continue;
                if (m_chunked) {
                    m_stage = Stage::ChunkSize;
                } else {
                    if (m_length > QtPageFetcher::kMaxBytes)
                        return fail();
                    m_stage = Stage::Body;
                }
                continue;
            }
            case Stage::Body:
                m_body += m_buffer;
                m_buffer.clear();
                // Whatever follows a body of known length is no part of it.
                if (m_length >= 0 && m_body.size() >= m_length) {
                    m_body.truncate(m_length);
                    return complete();
                }
                return m_body.size() <= QtPageFetcher::kMaxBytes || fail();
            case Stage::ChunkSize: {
                const qsizetype end = m_buffer.indexOf("\r\n");
                if (end < 0)
                    return m_buffer.size() <= 1024 || fail();
                bool ok = false;
                const qint64 size =
                    m_buffer.left(end).split(';').value(0).trimmed().toLongLong(&ok, 16);
                m_buffer.remove(0, end + 2);
                if (!ok || size < 0 || m_body.size() + size > QtPageFetcher::kMaxBytes)
                    return fail();
                // The trailer after the last chunk carries nothing the page needs.
                if (size == 0)
                    return complete();
                m_chunkLeft = size;
                m_stage = Stage::Chunk;
                continue;
            }
            case Stage::Chunk: {
                const qsizetype take = std::min<qsizetype>(m_chunkLeft, m_buffer.size());
                m_body += m_buffer.left(take);
                m_buffer.remove(0, take);
                m_chunkLeft -= take;
                if (m_chunkLeft > 0)
                    return true;
                m_stage = Stage::ChunkEnd;
                continue;
            }
            case Stage::ChunkEnd:
                if (m_buffer.size() < 2)
                    return true;
                if (!m_buffer.startsWith("\r\n"))
                    return fail();
                m_buffer.remove(0, 2);
                m_stage = Stage::ChunkSize;
                continue;
            }
        }
    }

    bool readHead(const QByteArray& head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        if (status.size() < 2 || !status.at(0).startsWith("HTTP/1."))
            return false;
        bool ok = false;
        m_status = status.at(1).toInt(&ok);
        if (!ok || m_status < 100 || m_status > 999)
            return false;
        m_headers.clear();
        m_length = -1;
        m_chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return false;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            m_headers.insert(name, value);
            if (name == "content-length") {
                m_length = value.toLongLong(&ok);
                if (!ok || m_length < 0)
                    return false;
            } else if (name == "transfer-encoding") {
                m_chunked = value.toLower().contains("chunked");
            }
        }
        return true;
    }

    void hungUp()
    {
        if (m_done)
            return;
        readMore();
        if (m_done)
            return;
        // Without a length, the body ends where the server hangs up; anything else is cut short.
        if (m_stage == Stage::Body && m_length < 0)
            complete();
        else
            fail();
    }

    void socketError(QAbstractSocket::SocketError error)
    {
        if (error == QAbstractSocket::RemoteHostClosedError)
            hungUp();
        else
            fail();
    }

    bool fail()
    {
        end(QString());
        return false;
    }

    bool complete()
    {
        const QUrl target = QUrl::fromEncoded(m_headers.value("location"));
        if (m_status >= 300 && m_status < 400 && target.isValid() && !target.isEmpty()) {
            const QUrl next = m_current.resolved(target);
            if (++m_redirects > QtPageFetcher::kMaxRedirects || !redirectAllowed(m_current, next))
                return fail();
            get(next);
            return false;
        }
        const bool ok = m_status >= 200 && m_status < 300;
        end(ok ? pageTextOf(m_body, m_headers.value("content-type")) : QString());
        return false;
    }

    void end(const QString& text)
    {
        if (m_done)
            return;
        m_done = true;
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
        }
        deleteLater();
        m_fetcher->report(m_request, text);
    }

    QtPageFetcher* m_fetcher;
    quint64 m_request;
    QPointer<QSslSocket> m_socket;
    QUrl m_current;
    Stage m_stage = Stage::Head;
    QByteArray m_buffer;
    QByteArray m_body;
    QHash<QByteArray, QByteArray> m_headers;
    int m_status = 0;
    qint64 m_length = -1;
    bool m_chunked = false;
    qint64 m_chunkLeft = 0;
    int m_redirects = 0;
    bool m_done = false;
};

QtPageFetcher::QtPageFetcher(std::chrono::milliseconds timeLimit, QObject* parent)
    : PageFetcher(parent), m_timeLimit(timeLimit)
{
}

quint64 QtPageFetcher::FetchPageText(const QUrl& address)
{
    const quint64 request = ++m_lastRequest;
    if (isWebAddress(address)) {
        new PageLoad(this, request, address, m_timeLimit);
    } else {
        QMetaObject::invokeMethod(
            this, [this, request] { report(request, QString()); }, Qt::QueuedConnection);
    }
    return request;
}
