/*
 * Wraps an Xlib connection to one display for tests. It finds windows by walking the root's
 * children and reading their properties, copies their pixels, sends the messages a window manager
 * sends, and works the clipboard through a hidden helper window. Pointer and keyboard input goes
 * to the xdotool program, with DISPLAY set to the same name. readProperty() is the one way
 * properties are fetched. The recording error handler lets requests on vanished windows fail
 * softly: methods that act clear g_lastError, sync, and report whether an error came back. Every
 * method except the xdotool ones uses m_display, so isOpen() must be true before calling them.
 */
#include "xdesktop.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <thread>

// Xlib last: its macros (None, Bool, Status, ...) would clash with Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;

namespace testsupport {

namespace {

// A window that vanishes between two requests is normal on a live desktop: its errors are
// recorded instead of ending the test process, as Xlib would by default.
int g_lastError = 0;

// Returning 0 lets Xlib carry on. Only the latest code is kept, and the variable is shared by
// every XDesktop in the process, so callers clear it right before the request they check and sync
// right after it.
int recordError(Display*, XErrorEvent* event)
{
    g_lastError = event->error_code;
    return 0;
}

// A fetched property: bytes is filled only for format 8 and longs only for format 32; format 16
// leaves both empty.
struct Property
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    QByteArray bytes;
    QList<long> longs;
};

// Asks for up to 1 << 22 32-bit units and can delete the property as it reads. It returns nothing
// when the request fails or the window lacks the property, which Xlib signals with type None (0).
std::optional<Property> readProperty(Display* display, Window window, Atom name,
                                     bool remove = false)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, name, 0, 1 << 22, remove ? True : False,
                           AnyPropertyType, &type, &format, &items, &after, &data) != Success ||
        type == 0L) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    Property property{type, format, items, {}, {}};
    if (format == 8) {
        property.bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(items));
    } else if (format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto* values = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < items; ++i)
            property.longs.append(values[i]);
    }
    XFree(data);
    return property;
}

// Whether xdotool did as asked; what it said otherwise goes to the test's log.
bool runXdotool(const QString& display, const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    // Merged channels put xdotool's output and its errors together in the readAll() below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("xdotool"), args);
    // A process that never starts, or runs for more than 30 s, counts as a failure, as do a crash
    // and a nonzero exit code.
    const bool finished = process.waitForStarted(30000) && process.waitForFinished(30000);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    qWarning("xdotool failed: %s", qPrintable(QString::fromLocal8Bit(process.readAll())));
    return false;
}

} // namespace

XDesktop::XDesktop(const QString& display) : m_name(display)
{
    // Installed before the display is opened, so errors from this constructor are already
    // recorded. The handler serves the whole process.
    XSetErrorHandler(recordError);
    m_display = XOpenDisplay(display.toLocal8Bit().constData());
    if (!m_display)
        return;
    m_root = DefaultRootWindow(m_display);
    // Owns the clipboard for the test and receives what others hand over.
    m_helper = XCreateSimpleWindow(m_display, m_root, -10, -10, 1, 1, 0, 0, 0);
    // The sync makes sure the helper window exists on the server before it is used as a selection
    // owner or requestor.
    XSync(m_display, False);
}

XDesktop::~XDesktop()
{
    if (!m_display)
        return;
    XDestroyWindow(m_display, m_helper);
    XCloseDisplay(m_display);
}

unsigned long XDesktop::atom(const char* name) const
{
    return XInternAtom(m_display, name, False);
}

QSize XDesktop::screenSize() const
{
    const int screen = DefaultScreen(m_display);
    return {DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
}

// The tray selection exists per screen, e.g. _NET_SYSTEM_TRAY_S0 for screen 0. Any owner other
// than None means a tray has taken it.
bool XDesktop::trayReady() const
{
    const int screen = DefaultScreen(m_display);
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    return XGetSelectionOwner(m_display, atom(selection.constData())) != 0L;
}

// Returns an empty list when XQueryTree fails, for instance on a window that has gone.
QList<XWindowId> XDesktop::children(XWindowId window) const
{
    Window root = 0;
    Window parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    QList<XWindowId> result;
    if (!XQueryTree(m_display, window, &root, &parent, &list, &count))
        return result;
    for (unsigned int i = 0; i < count; ++i)
        result.append(list[i]);
    if (list)
        XFree(list);
    return result;
}

// Returns 0 when the window has no _NET_WM_PID. Callers treat 0 as having no owner.
qint64 XDesktop::pidOf(XWindowId window) const
{
    const auto property = readProperty(m_display, window, atom("_NET_WM_PID"));
    if (!property || property->longs.isEmpty())
        return 0;
    return qint64(property->longs.first());
}

// Prefers the UTF-8 _NET_WM_NAME, falls back to the Latin-1 WM_NAME, and gives an empty string
// when neither is set.
QString XDesktop::title(XWindowId window) const
{
    if (const auto name = readProperty(m_display, window, atom("_NET_WM_NAME")))
        return QString::fromUtf8(name->bytes);
    if (const auto name = readProperty(m_display, window, XA_WM_NAME))
        return QString::fromLatin1(name->bytes);
    return QString();
}

bool XDesktop::isViewable(XWindowId window) const
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return false;
    return attributes.map_state == IsViewable;
}

// The size comes from the attributes and the position from translating the window's origin into
// root coordinates. A nested window, such as a docked icon, therefore gets its place on the
// screen.
QRect XDesktop::geometry(XWindowId window) const
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(m_display, window, m_root, 0, 0, &x, &y, &child))
        return {};
    return {x, y, attributes.width, attributes.height};
}

// An empty title pattern matches every title, including an empty one.
QList<XWindowId> XDesktop::topLevels(qint64 pid, const QRegularExpression& title,
                                     bool viewableOnly) const
{
    // No window manager runs here, so the programs' windows are the root's children.
    const QList<XWindowId> all = children(m_root);
    QList<XWindowId> matching;
    for (const XWindowId window : std::as_const(all)) {
        if (pid != 0 && pidOf(window) != pid)
            continue;
        if (viewableOnly && !isViewable(window))
            continue;
        if (title.match(this->title(window)).hasMatch())
            matching.append(window);
    }
    return matching;
}

// Counts only viewable windows, through the default argument of topLevels.
int XDesktop::countTopLevels(const QRegularExpression& title) const
{
    return int(topLevels(0, title).size());
}

// Keeps viewable, override-redirect windows whose _NET_WM_PID equals pid. Unlike topLevels, a pid
// of 0 matches only windows that carry no pid.
QList<XWindowId> XDesktop::popupMenus(qint64 pid) const
{
    // Menus are the windows that bypass the window manager; Qt names no type for them here.
    QList<XWindowId> menus;
    for (const XWindowId window : children(m_root)) {
        XWindowAttributes attributes;
        if (pidOf(window) == pid && XGetWindowAttributes(m_display, window, &attributes) &&
            attributes.override_redirect && attributes.map_state == IsViewable)
            menus.append(window);
    }
    return menus;
}

// Returns the first root child whose WM_CLASS has the name "panel" and the class "trayer", or 0
// while no such panel is up.
XWindowId XDesktop::trayerPanel() const
{
    for (const XWindowId window : children(m_root)) {
        XClassHint hint{nullptr, nullptr};
        if (!XGetClassHint(m_display, window, &hint))
            continue;
        const bool panel =
            qstrcmp(hint.res_name, "panel") == 0 && qstrcmp(hint.res_class, "trayer") == 0;
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (panel)
            return window;
    }
    return 0;
}

// Searches the whole subtree under the panel breadth-first, so any depth of socket nesting is
// covered. A window counts when it carries a pid (equal to pid, unless pid is 0) and is viewable.
QList<XWindowId> XDesktop::dockedIcons(qint64 pid) const
{
    QList<XWindowId> icons;
    const XWindowId panel = trayerPanel();
    if (panel == 0)
        return icons;
    // The panel holds a socket window per icon, and the icon's own window inside it.
    QList<XWindowId> pending = children(panel);
    while (!pending.isEmpty()) {
        const XWindowId window = pending.takeFirst();
        pending.append(children(window));
        const qint64 owner = pidOf(window);
        if (owner != 0 && (pid == 0 || owner == pid) && isViewable(window))
            icons.append(window);
    }
    return icons;
}

// _NET_WM_ICON holds, for each picture, a width, a height and then width*height pixels. For
// example 16, 16, 256 pixels, 32, 32, 1024 pixels yields 16x16 and 32x32. Reading stops at a size
// that is not positive or when fewer than two items remain.
QList<QSize> XDesktop::iconSizes(XWindowId window) const
{
    QList<QSize> sizes;
    const auto icon = readProperty(m_display, window, atom("_NET_WM_ICON"));
    if (!icon)
        return sizes;
    qsizetype at = 0;
    while (at + 2 <= icon->longs.size()) {
        const long width = icon->longs[at];
        const long height = icon->longs[at + 1];
        if (width <= 0 || height <= 0)
            break;
        sizes.append(QSize(int(width), int(height)));
        // Jumps over the two size items and the pixels to the next picture's header.
        at += 2 + width * height;
    }
    return sizes;
}

// Reads the window with XGetImage and converts every pixel to RGB32 through the visual's channel
// masks. A window that is gone or has no area gives a null image.
QImage XDesktop::grab(XWindowId window) const
{
    const QRect rect = geometry(window);
    if (rect.isEmpty())
        return {};
    XImage* image = XGetImage(m_display, window, 0, 0, unsigned(rect.width()),
                              unsigned(rect.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    // Shifts the mask's field down to bit 0 and scales it to 0..255. For example, mask 0xF800 has
    // 5 bits: a field of 31 gives 255 and a field of 16 gives 131. The mask ? mask : 1 keeps an
    // empty mask from dividing by zero.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return int(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    QImage picture(rect.size(), QImage::Format_RGB32);
    for (int y = 0; y < rect.height(); ++y) {
        for (int x = 0; x < rect.width(); ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            picture.setPixel(x, y,
                             qRgb(channel(pixel, image->red_mask),
                                  channel(pixel, image->green_mask),
                                  channel(pixel, image->blue_mask)));
        }
    }
    XDestroyImage(image);
    return picture;
}

// Only a window that lists WM_DELETE_WINDOW in its WM_PROTOCOLS gets the message; any other window
// returns false with nothing sent. The event is the ICCCM form: type WM_PROTOCOLS, with the delete
// atom and a timestamp as data.
bool XDesktop::requestClose(XWindowId window)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool canDelete = false;
    const Atom deleteWindow = atom("WM_DELETE_WINDOW");
    if (XGetWMProtocols(m_display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            canDelete = canDelete || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    if (!canDelete)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    // Clearing first and syncing after the send makes g_lastError reflect only this request, e.g.
    // BadWindow when the window vanished meanwhile.
    g_lastError = 0;
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XSync(m_display, False);
    return g_lastError == 0;
}

bool XDesktop::focus(XWindowId window)
{
    g_lastError = 0;
    // With RevertToParent, focus falls back to the parent if the window goes away.
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);
    return g_lastError == 0;
}

// Makes the helper the owner, so clipboardText() waits for a new owner and never returns text
// copied before this call.
void XDesktop::takeClipboard()
{
    XSetSelectionOwner(m_display, atom("CLIPBOARD"), m_helper, CurrentTime);
    XSync(m_display, False);
}

// One timeout covers the whole wait, both for a new owner and for its answer. It asks for
// UTF8_STRING into a private property on the helper, polls for SelectionNotify, and deletes the
// property as it reads it.
std::optional<QString> XDesktop::clipboardText(int timeoutMs)
{
    const Atom clipboard = atom("CLIPBOARD");
    const Atom target = atom("ZEGARNIK_TEST_CLIPBOARD");
    QDeadlineTimer deadline(timeoutMs);
    // Wait until somebody else owns the clipboard: the copy has happened.
    for (;;) {
        const Window owner = XGetSelectionOwner(m_display, clipboard);
        // An owner of None, or the helper itself, means nothing new has been copied yet.
        if (owner != 0L && owner != m_helper)
            break;
        if (deadline.hasExpired())
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    XConvertSelection(m_display, clipboard, atom("UTF8_STRING"), target, m_helper, CurrentTime);
    // A flush is enough: the answer comes back as an event, polled for below.
    XFlush(m_display);
    XEvent event;
    while (!XCheckTypedWindowEvent(m_display, m_helper, SelectionNotify, &event)) {
        if (deadline.hasExpired())
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    // A property of None in the notify means the owner refused the conversion to UTF8_STRING.
    if (event.xselection.property == 0L)
        return std::nullopt;
    const auto text = readProperty(m_display, m_helper, target, true);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text->bytes);
}

// Moves the pointer and clicks in one xdotool call. Repeated clicks are 80 ms apart, so repeat 2
// gives two quick clicks.
bool XDesktop::click(QPoint at, int button, int repeat) const
{
    return runXdotool(
        m_name, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                 QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)});
}

bool XDesktop::movePointer(QPoint to) const
{
    return runXdotool(
        m_name, {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
}

// keys are xdotool key names such as Return or ctrl+c, pressed 60 ms apart and in order.
bool XDesktop::keys(const QStringList& keys) const
{
    return runXdotool(
        m_name,
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys);
}

// Types the text with 30 ms between characters.
bool XDesktop::typeText(const QString& text) const
{
    return runXdotool(
        m_name, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

} // namespace testsupport
