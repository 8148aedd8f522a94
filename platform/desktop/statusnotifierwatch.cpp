#include "platform/desktop/statusnotifierwatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QXmlStreamReader>

namespace {

const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
const QString kHostProperty = QStringLiteral("IsStatusNotifierHostRegistered");

// Qt reads the property through an interface built from the watcher's introspection data: from a
// watcher that does not list it there, Qt makes no D-Bus icon, whatever the watcher would answer.
bool listsHostProperty(const QString& xml)
{
    QXmlStreamReader reader(xml);
    bool inWatcher = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"interface")
            inWatcher = reader.attributes().value(QStringLiteral("name")) == kService;
        else if (reader.isEndElement() && reader.name() == u"interface")
            inWatcher = false;
        else if (inWatcher && reader.isStartElement() && reader.name() == u"property" &&
                 reader.attributes().value(QStringLiteral("name")) == kHostProperty)
            return true;
    }
    return false;
}

QDBusMessage watcherCall(const QString& interface, const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    // As Qt's own question: a watcher that is not running is not started for it.
    call.setAutoStartService(false);
    return call;
}

} // namespace

StatusNotifierWatch::StatusNotifierWatch(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected()) {
        m_state = State::Absent;
        return;
    }
    m_watcher =
        new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &StatusNotifierWatch::ask);
    // A panel may start its watcher before the part that shows the icons. QDBusConnection::connect
    // takes its receiver's slot by name alone: Qt has no function-pointer form for bus signals.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        m_bus.connect(kService, kPath, kService, QString::fromLatin1(signal), this, SLOT(ask()));
    ask();
}

void StatusNotifierWatch::ask()
{
    if (m_asking) {
        m_stale = true;
        return;
    }
    askNow();
}

void StatusNotifierWatch::askNow()
{
    m_asking = true;
    m_stale = false;
    auto* call = new QDBusPendingCallWatcher(
        m_bus.asyncCall(watcherCall(QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                    QStringLiteral("Introspect"))),
        this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (!stillCurrent())
                    return;
                const QDBusPendingReply<QString> reply = *finished;
                if (reply.isError() || !listsHostProperty(reply.value()))
                    settle(State::Absent);
                else
                    askHost();
            });
}

void StatusNotifierWatch::askHost()
{
    QDBusMessage get =
        watcherCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kService << kHostProperty;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (!stillCurrent())
                    return;
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                const bool host = !reply.isError() && reply.value().variant().toBool();
                settle(host ? State::Present : State::Absent);
            });
}

bool StatusNotifierWatch::stillCurrent()
{
    if (!m_stale)
        return true;
    askNow();
    return false;
}

void StatusNotifierWatch::settle(State state)
{
    m_asking = false;
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT changed();
}
