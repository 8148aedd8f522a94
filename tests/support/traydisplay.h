#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

namespace testsupport {

// A private X display (Xvfb) with a notification area (trayer) on it, for desktop tests. Both
// are started before the QApplication exists, since Qt reads the display only once, and die
// with the test process even when it is killed.
class TrayDisplay final
{
public:
    TrayDisplay();
    ~TrayDisplay();
    TrayDisplay(const TrayDisplay&) = delete;
    TrayDisplay& operator=(const TrayDisplay&) = delete;

    // Starts both and points this process (DISPLAY, the xcb platform, no session bus, so Qt
    // docks through the classic protocol) at the display. On failure errorString() says why.
    // Without the area, the display has none until startNotificationArea().
    bool start(bool withNotificationArea = true);
    bool startNotificationArea();
    QString errorString() const { return m_error; }
    QString display() const { return m_display; }
    // The logs of Xvfb and trayer, for a failure message.
    QString logs() const;

private:
    pid_t spawn(const QStringList& command, const QString& log, int keepFd = -1);
    static void stop(pid_t& pid);

    QTemporaryDir m_dir;
    QString m_error;
    QString m_display;
    pid_t m_server = -1;
    pid_t m_tray = -1;
};

} // namespace testsupport
