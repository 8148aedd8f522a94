#pragma once

#include <QDir>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace testsupport {

// A Wayland desktop without a screen: sway's headless backend, which has a seat that takes
// virtual input. Keys come through wtype's virtual keyboard, clicks through a virtual pointer
// (wlclick), the windows and their titles are read from sway's tree (swaymsg); the clipboard
// through wl-clipboard. Sway refuses to run as root: then it runs as nobody, in a runtime folder
// of its own that root's clients reach through the socket's full path.
class SwayDesktop final
{
public:
    // The place of a window as sway shows it, its content in layout coordinates.
    struct Window
    {
        qint64 id = 0;
        QString title;
        QRect content;
        bool visible = false;
    };

    SwayDesktop() = default;
    ~SwayDesktop();
    SwayDesktop(const SwayDesktop&) = delete;
    SwayDesktop& operator=(const SwayDesktop&) = delete;

    // On failure errorString() says why.
    bool start();
    QString errorString() const { return m_error; }
    // What a Wayland client of this desktop needs in its environment.
    QProcessEnvironment clientEnvironment() const;

    // The top-level windows of a process whose title matches.
    QList<Window> windows(qint64 pid, const QRegularExpression& title) const;
    std::optional<Window> window(qint64 id) const;

    // Key presses as xdotool names them: "Tab", "shift+Tab", "ctrl+v", "4".
    bool keys(const QStringList& keys) const;
    // Clicks at a place of the layout.
    bool click(QPoint at, int count = 1) const;
    // What the close box of the title bar does.
    bool requestClose(qint64 id) const;
    bool focus(qint64 id) const;
    // A command of sway's, as its key bindings run one for a person: "workspace 2",
    // "[con_id=7] move to scratchpad".
    bool command(const QString& command) const;

    // The clipboard: emptied, so an old text is never read twice, and read back.
    void clearClipboard() const;
    std::optional<QString> clipboardText() const;

    QString logs() const;

private:
    void forEachWindow(const std::function<void(const QJsonObject&, const Window&)>& visit) const;
    bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr) const;

    QTemporaryDir m_runtime{QDir::tempPath() + QStringLiteral("/zegarnik-sway-XXXXXX")};
    QProcess m_sway;
    QString m_error;
    QString m_socket;
    QString m_ipc;
};

} // namespace testsupport
