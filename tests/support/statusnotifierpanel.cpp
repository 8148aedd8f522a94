/*
 * Plays a status notifier panel for tests: PanelWatcher implements the watcher interface on one
 * connection, and the host registers a name of its own on a second connection. Every request to an
 * item goes over the host connection (itemBus()), so startHost() must have run first; otherwise
 * the calls travel on a disconnected connection and fail. Items are named "service/path" strings
 * that serviceAndPath() splits again. startWatcher() calls stop(), so a watcher started afresh
 * also ends any host, and the host is to be started after the watcher.
 */
#include "support/statusnotifierpanel.h"

#include "support/sessionbus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace testsupport {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

std::pair<QString, QString> serviceAndPath(const QString& item)
{
    // Splits at the first slash: "org.x.App/StatusNotifierItem" gives "org.x.App" and
    // "/StatusNotifierItem".
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    return {item.left(slash), item.mid(slash)};
}

// A dbusmenu layout node is (id, properties, children), each child a variant wrapping another node
// of the same shape, so the whole tree is read by recursion.
MenuEntry readEntry(const QDBusArgument& argument)
{
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children.append(readEntry(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

} // namespace

QString MenuEntry::label() const
{
    if (properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
        return QStringLiteral("-");
    return properties.value(QStringLiteral("label")).toString();
}

// The watcher as a panel runs it: items and hosts register, and leave with their connection.
// Its properties are in its introspection data, where Qt looks for them.
class PanelWatcher final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit PanelWatcher(const QDBusConnection& bus)
        : m_owners(new QDBusServiceWatcher(QString(), bus,
                                           QDBusServiceWatcher::WatchForUnregistration, this))
    {
        connect(m_owners, &QDBusServiceWatcher::serviceUnregistered, this, &PanelWatcher::gone);
    }

    QStringList registeredItems() const { return m_items; }
    bool hostRegistered() const { return !m_hosts.isEmpty(); }
    int protocolVersion() const { return 0; }
    // Counts every call, duplicates included, so a test can see an item register again even though
    // the list holds it once.
    int registrations = 0;

public Q_SLOTS:
    // Qt passes the calling message as the last argument, which gives the caller's unique name.
    // Examples: caller ":1.7" sending "/Tray" gives ":1.7/Tray"; "org.x.App" gives
    // "org.x.App/StatusNotifierItem".
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        // A path alone names an object of the caller.
        const bool pathOnly = service.startsWith(QLatin1Char('/'));
        const QString owner = pathOnly ? message.service() : service;
        const QString item = owner + (pathOnly ? service : QStringLiteral("/StatusNotifierItem"));
        ++registrations;
        // A duplicate is counted but neither added nor announced a second time.
        if (m_items.contains(item))
            return;
        m_items.append(item);
        m_owners->addWatchedService(owner);
        Q_EMIT StatusNotifierItemRegistered(item);
    }
    // A host is kept once per registration; gone() removes all of its entries together.
    void RegisterStatusNotifierHost(const QString& service)
    {
        m_hosts.append(service);
        m_owners->addWatchedService(service);
        Q_EMIT StatusNotifierHostRegistered();
    }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    void gone(const QString& service)
    {
        // Iterates over a copy because matching items are removed from m_items inside the loop.
        for (const QString& item : QStringList(m_items)) {
            if (serviceAndPath(item).first == service) {
                m_items.removeAll(item);
                Q_EMIT StatusNotifierItemUnregistered(item);
            }
        }
        // One unregistered signal, however many times that host registered.
        if (m_hosts.removeAll(service) > 0)
            Q_EMIT StatusNotifierHostUnregistered();
    }

    QDBusServiceWatcher* m_owners;
    QStringList m_items;
    QStringList m_hosts;
};

StatusNotifierPanel::StatusNotifierPanel(const PrivateSessionBus& bus) : m_bus(bus) {}

StatusNotifierPanel::~StatusNotifierPanel()
{
    stop();
}

bool StatusNotifierPanel::startWatcher()
{
    // A panel that starts anew, whatever ran before.
    stop();
    // A fresh connection name each time, because Qt hands back the existing connection when a name
    // is reused.
    static int started = 0;
    m_watcherConnection = QStringLiteral("panel-watcher-%1").arg(++started);
    QDBusConnection bus = m_bus.connect(m_watcherConnection);
    m_watcher = std::make_unique<PanelWatcher>(bus);
    // The object is exported before the name is taken, so a client that sees the name also finds
    // the object; the name fails while another watcher still owns it.
    return bus.isConnected() &&
           bus.registerObject(kWatcherPath, m_watcher.get(), QDBusConnection::ExportAllContents) &&
           bus.registerService(kWatcherService);
}

bool StatusNotifierPanel::startHost()
{
    static int started = 0;
    m_hostConnection = QStringLiteral("panel-host-%1").arg(++started);
    QDBusConnection bus = m_bus.connect(m_hostConnection);
    // Process id and counter keep host names apart, across test processes as well as within one.
    const QString name = QStringLiteral("org.kde.StatusNotifierHost-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(started);
    if (!bus.isConnected() || !bus.registerService(name))
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                       QStringLiteral("RegisterStatusNotifierHost"));
    call << name;
    // Answered by this process's own watcher: sent, not waited for.
    return bus.send(call);
}

void StatusNotifierPanel::stop()
{
    // Disconnecting drops the names each connection owned, so items see the watcher and the host
    // leave the way they would when a panel quits.
    for (QString* connection : {&m_hostConnection, &m_watcherConnection}) {
        if (!connection->isEmpty())
            QDBusConnection::disconnectFromBus(*connection);
        connection->clear();
    }
    m_watcher.reset();
}

QStringList StatusNotifierPanel::items() const
{
    return m_watcher ? m_watcher->registeredItems() : QStringList();
}

int StatusNotifierPanel::registrations() const
{
    return m_watcher ? m_watcher->registrations : 0;
}

QDBusConnection StatusNotifierPanel::itemBus() const
{
    // Looked up by name; while no host runs the name is empty, so the connection is not connected
    // and every call fails.
    return QDBusConnection(m_hostConnection);
}

QVariant StatusNotifierPanel::property(const QString& item, const QString& name) const
{
    const auto [service, path] = serviceAndPath(item);
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kItemInterface << name;
    const QDBusMessage reply = itemBus().call(get);
    // An error or empty reply gives an invalid QVariant, which callers treat as missing.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

std::pair<QString, QString> StatusNotifierPanel::toolTip(const QString& item) const
{
    const QVariant value = property(item, QStringLiteral("ToolTip"));
    // The tooltip is a structure; anything else gives an empty title and text.
    if (!value.canConvert<QDBusArgument>())
        return {};
    // (icon name, icon pictures, title, text)
    const auto argument = value.value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    argument.beginStructure();
    argument >> iconName;
    argument.beginArray();
    // The icon pictures have to be read through, then discarded, to reach the title and text after
    // them.
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
    }
    argument.endArray();
    argument >> title >> text;
    argument.endStructure();
    return {title, text};
}

QString StatusNotifierPanel::toolTipTitle(const QString& item) const
{
    return toolTip(item).first;
}

QString StatusNotifierPanel::toolTipText(const QString& item) const
{
    return toolTip(item).second;
}

bool StatusNotifierPanel::activate(const QString& item) const
{
    const auto [service, path] = serviceAndPath(item);
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, kItemInterface, QStringLiteral("Activate"));
    // Activate and ContextMenu take a screen position as x and y.
    call << 900 << 10;
    return itemBus().send(call);
}

bool StatusNotifierPanel::contextMenu(const QString& item) const
{
    const auto [service, path] = serviceAndPath(item);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, kItemInterface,
                                                       QStringLiteral("ContextMenu"));
    call << 900 << 10;
    return itemBus().send(call);
}

std::optional<MenuEntry> StatusNotifierPanel::menu(const QString& item) const
{
    const QString service = serviceAndPath(item).first;
    const QString path = property(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    // "/NO_DBUSMENU", like an empty path, counts as no menu.
    if (path.isEmpty() || path == QLatin1String("/NO_DBUSMENU"))
        return std::nullopt;
    // As a panel opens a menu: it tells the menu first, then reads the whole tree.
    QDBusMessage aboutToShow = QDBusMessage::createMethodCall(service, path, kMenuInterface,
                                                              QStringLiteral("AboutToShow"));
    // Id 0 is the root of the menu.
    aboutToShow << 0;
    itemBus().call(aboutToShow);
    QDBusMessage getLayout =
        QDBusMessage::createMethodCall(service, path, kMenuInterface, QStringLiteral("GetLayout"));
    // From the root, depth -1 for the whole tree, an empty property list for all properties. The
    // reply is (revision, layout), so the layout is the second argument.
    getLayout << 0 << -1 << QStringList();
    const QDBusMessage reply = itemBus().call(getLayout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    return readEntry(reply.arguments().at(1).value<QDBusArgument>());
}

bool StatusNotifierPanel::choose(const QString& item, int id) const
{
    const QString service = serviceAndPath(item).first;
    const QString path = property(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    // No menu path gives false without sending anything.
    if (path.isEmpty())
        return false;
    QDBusMessage event =
        QDBusMessage::createMethodCall(service, path, kMenuInterface, QStringLiteral("Event"));
    // The dbusmenu Event arguments: entry id, event type, event data, timestamp.
    event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    // The item may open a modal box before it answers: sent, not waited for.
    return itemBus().send(event);
}

} // namespace testsupport

#include "statusnotifierpanel.moc"
