#pragma once

#include "platform/xembed/xembedtray.h"

#include <cstdint>

class QSocketNotifier;
struct xcb_connection_t;

// The system tray selection of the default screen, followed on a connection of its own: a panel
// that takes it announces itself to the root window, and the one holding it is watched for its
// end. Only events wake it.
class XEmbedTrayWatch final : public XEmbedTray
{
    Q_OBJECT

public:
    // display: as in $DISPLAY; empty for that variable.
    explicit XEmbedTrayWatch(const QByteArray& display = {}, QObject* parent = nullptr);
    ~XEmbedTrayWatch() override;

    bool isPresent() const override { return m_owner != 0; }

private:
    void readEvents();
    void findOwner();

    xcb_connection_t* m_connection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    uint32_t m_root = 0;
    uint32_t m_selection = 0;
    uint32_t m_manager = 0;
    uint32_t m_owner = 0;
};
