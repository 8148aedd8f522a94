#include "platform/net/qtconnectivity.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QThread>

namespace {

// Asks on a thread of its own, started at the first question and kept: the network information is
// one per process, and hears of changes only on the thread that loaded it. That thread may hang in
// a bus call for 25 s, so nothing ever waits for it, the program's end included.
class Asker final : public QObject
{
    Q_OBJECT

public:
    static Asker* instance()
    {
        static Asker* const asker = [] {
            auto* thread = new QThread;
            thread->setObjectName(QStringLiteral("zegarnik-online"));
            auto* created = new Asker;
            created->moveToThread(thread);
            // Its loop ends with the application's, unless stuck: Qt's clean-up of the network
            // information, sent to this thread, then never runs, and nothing talks to the bus
            // while the program ends.
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, thread,
                             &QThread::quit);
            thread->start();
            return created;
        }();
        return asker;
    }

    void ask()
    {
        // Loaded at the first question, not at start: the backend plugin and its bus connection
        // would cost every start, while only "Nowa wersja?" asks. A system without a backend (no
        // NetworkManager on the bus, no GLib monitor) leaves the instance null and the fallback
        // answers.
        static const bool loaded =
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        Q_UNUSED(loaded);
        Q_EMIT answered(reachable());
    }

Q_SIGNALS:
    void answered(bool connected);

private:
    static bool reachable()
    {
        if (const auto* info = QNetworkInformation::instance()) {
            switch (info->reachability()) {
            case QNetworkInformation::Reachability::Online:
                return true;
            case QNetworkInformation::Reachability::Unknown:
                break;
            default:
                return false;
            }
        }
        return QtConnectivity::anyInterfaceConnected();
    }
};

} // namespace

QtConnectivity::QtConnectivity(QObject* parent) : Connectivity(parent)
{
    m_bound.setSingleShot(true);
    m_bound.setInterval(kAnswerBound);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        m_overdue = true;
        settle(true);
    });
}

QtConnectivity::~QtConnectivity() = default;

quint64 QtConnectivity::askConnected()
{
    const quint64 question = ++m_lastQuestion;
    if (m_overdue) {
        QMetaObject::invokeMethod(
            this, [this, question] { Q_EMIT answered(question, true); }, Qt::QueuedConnection);
        return question;
    }
    m_waiting.append(question);
    if (!m_asking) {
        Asker* asker = Asker::instance();
        // Queued: the asker's thread sends the answer back to this one's event loop.
        connect(asker, &Asker::answered, this, &QtConnectivity::heard, Qt::UniqueConnection);
        m_asking = true;
        m_bound.start();
        QMetaObject::invokeMethod(asker, &Asker::ask, Qt::QueuedConnection);
    }
    return question;
}

void QtConnectivity::heard(bool connected)
{
    m_asking = false;
    m_overdue = false;
    m_bound.stop();
    settle(connected);
}

void QtConnectivity::settle(bool connected)
{
    for (const quint64 question : std::exchange(m_waiting, {}))
        Q_EMIT answered(question, connected);
}

bool QtConnectivity::anyInterfaceConnected()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& candidate : interfaces) {
        const auto flags = candidate.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        // Every interface that is up has an IPv6 link-local address of its own, connected or not.
        const auto entries = candidate.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress ip = entry.ip();
            if (!ip.isNull() && !ip.isLoopback() && !ip.isLinkLocal())
                return true;
        }
    }
    return false;
}

#include "qtconnectivity.moc"
