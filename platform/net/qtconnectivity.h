#pragma once

#include "platform/connectivity.h"

#include <QList>
#include <QTimer>
#include <chrono>

// Asks the system's network information (NetworkManager or GLib) on a thread of its own; where
// none can tell, a network interface other than loopback that is up with a routable address
// counts as connected. Qt's NetworkManager backend asks over the system bus synchronously, up to
// D-Bus's 25 s: a question not answered within the bound counts the network as up, and the fetch
// that follows finds out.
class QtConnectivity final : public platform::Connectivity
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kAnswerBound{2000};

    explicit QtConnectivity(QObject* parent = nullptr);
    // Never waits: a question still with the system is left to its thread.
    ~QtConnectivity() override;

    quint64 askConnected() override;

    // The fallback on its own: some non-loopback interface is up and running with an address
    // that is neither loopback nor link-local.
    static bool anyInterfaceConnected();

private:
    // The asking thread's answer, to a question of any instance.
    void heard(bool connected);
    // Answers every waiting question.
    void settle(bool connected);

    quint64 m_lastQuestion = 0;
    QList<quint64> m_waiting;
    // A question is with the asking thread, which has not answered yet.
    bool m_asking = false;
    // ... and the bound passed: it is stuck, and later questions do not wait for it again.
    bool m_overdue = false;
    QTimer m_bound;
};
