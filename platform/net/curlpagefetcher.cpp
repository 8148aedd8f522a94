#include "platform/net/curlpagefetcher.h"

#include "platform/net/pagetext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QLibrary>
#include <QtConcurrent>

namespace {

// Opened once, beside the executable, where the build tree and the installed program both keep
// it; it stays loaded for the rest of the run.
fetchmodule::Factory transfersFactory()
{
    static const fetchmodule::Factory factory = [] {
        QLibrary module(QCoreApplication::applicationDirPath() + u'/' +
                        QLatin1String(fetchmodule::kFileName));
        const auto found =
            reinterpret_cast<fetchmodule::Factory>(module.resolve(fetchmodule::kFactoryName));
        if (!found)
            qWarning("The update check cannot load its module: %s",
                     qPrintable(module.errorString()));
        return found;
    }();
    return factory;
}

} // namespace

CurlPageFetcher::CurlPageFetcher(std::chrono::milliseconds timeLimit, const QString& caFile,
                                 QObject* parent)
    : PageFetcher(parent), m_timeLimit(timeLimit), m_caFile(caFile)
{
}

// Ends the transfers still running, and closes their connections.
CurlPageFetcher::~CurlPageFetcher() = default;

quint64 CurlPageFetcher::FetchPageText(const QUrl& address)
{
    const quint64 request = ++m_lastRequest;
    if (!m_transfers) {
        if (const fetchmodule::Factory factory = transfersFactory())
            m_transfers.reset(factory(this, m_timeLimit.count(), QFile::encodeName(m_caFile)));
    }
    if (m_transfers) {
        m_transfers->start(request, address);
    } else {
        QMetaObject::invokeMethod(
            this, [this, request] { Q_EMIT pageText(request, QString()); }, Qt::QueuedConnection);
    }
    return request;
}

void CurlPageFetcher::finished(quint64 request, bool ok, const QByteArray& body,
                               const QByteArray& contentType)
{
    if (!ok) {
        Q_EMIT pageText(request, QString());
        return;
    }
    // Read on a worker thread: a page of nested elements takes Qt's HTML reader seconds, even
    // within the size limit, and the window's clock must go on meanwhile.
    auto* reading = new QFutureWatcher<QString>(this);
    connect(reading, &QFutureWatcher<QString>::finished, this, [this, reading, request] {
        reading->deleteLater();
        Q_EMIT pageText(request, reading->result());
    });
    reading->setFuture(
        QtConcurrent::run([body, contentType] { return pagetext::of(body, contentType); }));
}
