#include "platform/net/curlpagefetcher.h"

#include "platform/net/pagetext.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <QMutex>
#include <QThreadPool>

#include <optional>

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

// The readers' one thread. A page of nested elements takes Qt's HTML reader seconds, even within
// the size limit, so it is read away from the window's clock; not on Qt's global pool, whose end
// QCoreApplication waits for. Never deleted, so nothing ever waits for it; its thread ends after
// half a minute without a page.
QThreadPool& readers()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

} // namespace

// What a fetcher shares with the readers' thread, which may outlive it.
struct CurlPageFetcher::Readings
{
    struct Page
    {
        quint64 request = 0;
        QByteArray body;
        QByteArray contentType;
    };

    QMutex mutex;
    // Null once the fetcher is gone: the text of a reading that ends later goes nowhere.
    CurlPageFetcher* owner = nullptr;
    Reader reader;
    // At most one page waits: a reading is queued for it, and takes it when it starts.
    std::optional<Page> waiting;
    bool reading = false;

    void readNext()
    {
        Page page;
        {
            QMutexLocker lock(&mutex);
            if (!waiting)
                return;
            page = std::move(*waiting);
            waiting.reset();
            reading = true;
        }
        const QString text = reader(page.body, page.contentType);
        QMutexLocker lock(&mutex);
        reading = false;
        // Posted under the lock: the fetcher's end takes it first, and its QObject then removes
        // what is posted to it.
        if (CurlPageFetcher* receiver = owner) {
            QMetaObject::invokeMethod(
                receiver,
                [receiver, request = page.request, text] { receiver->read(request, text); },
                Qt::QueuedConnection);
        }
    }
};

CurlPageFetcher::CurlPageFetcher(std::chrono::milliseconds timeLimit, const QString& caFile,
                                 QObject* parent, Reader reader)
    : PageFetcher(parent), m_timeLimit(timeLimit), m_caFile(caFile),
      m_readings(std::make_shared<Readings>())
{
    m_readings->owner = this;
    m_readings->reader = reader ? std::move(reader) : Reader(&pagetext::of);
}

// Ends the transfers still running, and closes their connections; a reading goes on alone.
CurlPageFetcher::~CurlPageFetcher()
{
    QMutexLocker lock(&m_readings->mutex);
    m_readings->owner = nullptr;
    m_readings->waiting.reset();
}

bool CurlPageFetcher::finish()
{
    QMutexLocker lock(&m_readings->mutex);
    m_readings->waiting.reset();
    return !m_readings->reading;
}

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
    std::optional<quint64> superseded;
    bool queue = false;
    {
        QMutexLocker lock(&m_readings->mutex);
        auto& waiting = m_readings->waiting;
        if (!waiting) {
            waiting = Readings::Page{request, body, contentType};
            queue = true;
        } else if (waiting->request > request) {
            superseded = request;
        } else {
            superseded = waiting->request;
            *waiting = Readings::Page{request, body, contentType};
        }
    }
    if (queue)
        readers().start([readings = m_readings] { readings->readNext(); });
    if (superseded)
        Q_EMIT dropped(*superseded);
}

void CurlPageFetcher::read(quint64 request, const QString& text)
{
    Q_EMIT pageText(request, text);
}
