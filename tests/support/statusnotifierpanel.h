#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace testsupport {

class PrivateSessionBus;

// One entry of an item's exported menu (com.canonical.dbusmenu), as a panel reads it.
struct MenuEntry
{
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;

    // The label, "-" for a separator.
    QString label() const;
};

// A panel that shows StatusNotifierItems, of the test's own, on a private session bus: its
// watcher (org.kde.StatusNotifierWatcher) and its host, each on a connection of its own as
// separate programs would have, and what the host does with an item: read it, click it, open
// its menu and choose from it.
class StatusNotifierPanel final : public QObject
{
    Q_OBJECT

public:
    explicit StatusNotifierPanel(const PrivateSessionBus& bus);
    ~StatusNotifierPanel() override;

    // The watcher takes its name, after any earlier watcher and host ended.
    bool startWatcher();
    // The host registers with the watcher.
    bool startHost();
    // Both end, as a panel that quits.
    void stop();

    // The items registered and still on the bus, as "service/path".
    QStringList items() const;
    // Every registration the watcher took since it started.
    int registrations() const;

    // What the host does with an item.
    QVariant property(const QString& item, const QString& name) const;
    // The tooltip's title, and its text below it.
    QString toolTipTitle(const QString& item) const;
    QString toolTipText(const QString& item) const;
    // Left click, right click; false when the call failed.
    bool activate(const QString& item) const;
    bool contextMenu(const QString& item) const;
    // The menu as the host shows it: the top entries, each with its submenu.
    std::optional<MenuEntry> menu(const QString& item) const;
    // The user chooses the entry with this id.
    bool choose(const QString& item, int id) const;

private:
    QDBusConnection itemBus() const;
    std::pair<QString, QString> toolTip(const QString& item) const;

    const PrivateSessionBus& m_bus;
    QString m_watcherConnection;
    QString m_hostConnection;
    std::unique_ptr<class PanelWatcher> m_watcher;
};

} // namespace testsupport
