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

// One request on its way: collects the body, watches the clock and the redirects, and reports
// exactly once.
class PageLoad final : public QObject
{
public:
    PageLoad(QtPageFetcher* fetcher, quint64 request, QNetworkReply* reply,
             std::chrono::milliseconds timeLimit)
        : QObject(fetcher), m_fetcher(fetcher), m_request(request), m_reply(reply),
          m_current(reply->url())
    {
        // The reply keeps at most this much unread, so a flood waits in the socket, not in memory.
        reply->setReadBufferSize(QtPageFetcher::kMaxBytes + 1);
        connect(reply, &QNetworkReply::readyRead, this, &PageLoad::readBody);
        connect(reply, &QNetworkReply::redirected, this, &PageLoad::redirected);
        connect(reply, &QNetworkReply::finished, this, &PageLoad::finished);
        // TLS errors are left alone: the reply then fails like any other network error.
        auto* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this] { fail(); });
        deadline->start(timeLimit);
    }

private:
    void readBody()
    {
        if (m_done)
            return;
        if (m_body.size() + m_reply->bytesAvailable() > QtPageFetcher::kMaxBytes) {
            fail();
            return;
        }
        m_body += m_reply->readAll();
    }

    void redirected(const QUrl& target)
    {
        if (m_done)
            return;
        if (!redirectAllowed(m_current, target)) {
            fail();
            return;
        }
        m_current = target;
        m_body.clear();
        Q_EMIT m_reply->redirectAllowed();
    }

    void finished()
    {
        if (m_done)
            return;
        readBody();
        if (m_done)
            return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = m_reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        end(ok ? pageTextOf(m_body, m_reply->rawHeader("Content-Type")) : QString());
    }

    void fail()
    {
        if (m_done)
            return;
        end(QString());
    }

    void end(const QString& text)
    {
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
    bool m_done = false;
};

QtPageFetcher::QtPageFetcher(std::chrono::milliseconds timeLimit, QObject* parent)
    : PageFetcher(parent), m_timeLimit(timeLimit)
{
}

quint64 QtPageFetcher::FetchPageText(const QUrl& address)
{
    const quint64 request = ++m_lastRequest;
    if (!isWebAddress(address)) {
        QMetaObject::invokeMethod(
            this, [this, request] { report(request, QString()); }, Qt::QueuedConnection);
        return request;
    }
    QNetworkRequest get(address);
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::UserVerifiedRedirectPolicy);
    get.setMaximumRedirectsAllowed(kMaxRedirects);
    get.setHeader(QNetworkRequest::UserAgentHeader, QCoreApplication::applicationName() + u'/' +
                                                        QCoreApplication::applicationVersion());
    new PageLoad(this, request, m_network.get(get), m_timeLimit);
    return request;
}
