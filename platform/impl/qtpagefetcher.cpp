#include "platform/impl/qtpagefetcher.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QPointer>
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

// One page on its way: follows the allowed redirects itself, collects the body, watches the
// clock, and reports exactly once.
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
    void get(const QUrl& address)
    {
        m_current = address;
        m_body.clear();
        QNetworkRequest request(address);
        // Redirects are decided here, one by one, rather than by Qt's policies.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QCoreApplication::applicationName() + u'/' +
                              QCoreApplication::applicationVersion());
        m_reply = m_fetcher->m_network.get(request);
        // The reply keeps at most this much unread, so a flood waits in the socket, not in memory.
        m_reply->setReadBufferSize(QtPageFetcher::kMaxBytes + 1);
        connect(m_reply, &QNetworkReply::readyRead, this, &PageLoad::readBody);
        connect(m_reply, &QNetworkReply::finished, this, &PageLoad::finished);
        // TLS errors are never ignored: the reply then fails like any other network error.
    }

    void readBody()
    {
        if (m_done)
            return;
        if (m_body.size() + m_reply->bytesAvailable() > QtPageFetcher::kMaxBytes) {
            end(QString());
            return;
        }
        m_body += m_reply->readAll();
    }

    void finished()
    {
        if (m_done)
            return;
        readBody();
        if (m_done)
            return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl target = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (m_reply->error() == QNetworkReply::NoError && status >= 300 && status < 400 &&
            target.isValid()) {
            const QUrl next = m_current.resolved(target);
            if (++m_redirects > QtPageFetcher::kMaxRedirects || !redirectAllowed(m_current, next)) {
                end(QString());
                return;
            }
            m_reply->deleteLater();
            get(next);
            return;
        }
        const bool ok = m_reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        end(ok ? pageTextOf(m_body, m_reply->rawHeader("Content-Type")) : QString());
    }

    void end(const QString& text)
    {
        if (m_done)
            return;
        m_done = true;
        if (m_reply) {
            // abort() emits finished at once; m_done keeps it from reporting a second time.
            m_reply->abort();
            m_reply->deleteLater();
        }
        deleteLater();
        m_fetcher->report(m_request, text);
    }

    QtPageFetcher* m_fetcher;
    quint64 m_request;
    QPointer<QNetworkReply> m_reply;
    QUrl m_current;
    QByteArray m_body;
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
