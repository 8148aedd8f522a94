#include "platform/net/qtconnectivity.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

QtConnectivity::QtConnectivity() = default;

bool QtConnectivity::isConnected()
{
    // Loaded at the first question, not at start: the backend plugin and its bus connection
    // would cost every start, while only "Nowa wersja?" asks. A system without a backend (no
    // NetworkManager on the bus, no GLib monitor) leaves the instance null and the fallback
    // answers.
    static const bool loaded =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    Q_UNUSED(loaded);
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
    return anyInterfaceConnected();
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
