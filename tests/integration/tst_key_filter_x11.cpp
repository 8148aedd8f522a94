#include "support/xdisplaymain.h"
#include "ui/digitsonlyfilter.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <X11/Xlib.h>
// Xlib's macros that clash with Qt's names.
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef None
#undef Bool
#undef Status
#undef Unsorted

#include <memory>

namespace {

// What a field holds after a key: its text, where the cursor is and what is selected.
struct FieldState
{
    QString text;
    int cursor = 0;
    QString selected;

    bool operator==(const FieldState&) const = default;
};

QString describe(const FieldState& state)
{
    return QStringLiteral("\"%1\" cursor %2 selected \"%3\"")
        .arg(state.text)
        .arg(state.cursor)
        .arg(state.selected);
}

// Counts the key releases the application receives, so a test knows a key has arrived.
class ReleaseCounter final : public QObject
{
public:
    int releases = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease && watched->isWidgetType())
            ++releases;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Every key of the X server's keyboard, alone and with Shift, Ctrl and Alt, pressed through
// XTEST into a number field with the digits-only filter and into the same field without it. The
// filter may change the outcome of a key only by refusing a typed character that is no digit:
// Delete, the arrows, Home, End, the clipboard keys and every other key that types nothing
// must act as in any field, however X11 reports them to Qt.
class TestKeyFilterX11 final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_window.setWindowTitle(QStringLiteral("key filter"));
        auto* layout = new QVBoxLayout(&m_window);
        for (QLineEdit** field : {&m_plain, &m_filtered}) {
            *field = new QLineEdit(&m_window);
            (*field)->setMaxLength(2);
            // The menu key would open a menu that waits for a choice.
            (*field)->setContextMenuPolicy(Qt::NoContextMenu);
            layout->addWidget(*field);
        }
        m_filtered->installEventFilter(new DigitsOnlyFilter(m_filtered));
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        qApp->installEventFilter(&m_releases);
    }

    void cleanupTestCase()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    void everyKeyActsAsInAnyFieldButTypedNonDigits()
    {
        const QStringList keys = keysOfTheKeyboard();
        // A keyboard with fewer keys than this is no real one.
        QVERIFY2(keys.size() > 60, qPrintable(keys.join(QLatin1Char(' '))));
        QStringList wrong;
        QStringList unseen;
        int refused = 0;
        for (const QString& key : keys) {
            for (const QString& modifier : {QString(), QStringLiteral("shift+"),
                                            QStringLiteral("ctrl+"), QStringLiteral("alt+")}) {
                const QString combination = modifier + key;
                const auto plain = press(m_plain, combination);
                const auto filtered = press(m_filtered, combination);
                // A key Qt does not pass on to any widget is no matter of the filter.
                if (!plain && !filtered) {
                    unseen << combination;
                    continue;
                }
                if (!plain || !filtered) {
                    wrong << combination + QStringLiteral(": the key arrived in one field only");
                    continue;
                }
                // The only outcome the filter may change: a typed character that is no digit
                // replaced the selected "2".
                const bool typedNonDigit =
                    plain->text.size() == 2 && plain->text.startsWith(QLatin1Char('1')) &&
                    plain->text != QLatin1String("12") && plain->text != QLatin1String("19") &&
                    !plain->text.at(1).isDigit() && plain->cursor == 2 && plain->selected.isEmpty();
                const FieldState expected = typedNonDigit ? initial() : *plain;
                if (typedNonDigit)
                    ++refused;
                if (*filtered != expected) {
                    wrong << QStringLiteral("%1: %2 with the filter, %3 without")
                                 .arg(combination, describe(*filtered), describe(*plain));
                }
            }
        }
        qInfo("%lld keys, each alone and with Shift, Ctrl and Alt; %d typed no digit; "
              "not passed on by Qt: %s",
              qint64(keys.size()), refused, qPrintable(unseen.join(QLatin1Char(' '))));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        // Letters and punctuation were among the keys, and were refused.
        QVERIFY(refused > 50);
    }

private:
    static FieldState initial() { return {QStringLiteral("12"), 2, QStringLiteral("2")}; }

    // The keysym names of every key the server's keyboard map has, first level.
    QStringList keysOfTheKeyboard() const
    {
        int first = 0;
        int last = 0;
        XDisplayKeycodes(m_display, &first, &last);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(m_display, KeyCode(first), last - first + 1, &perCode);
        QStringList keys;
        for (int code = first; code <= last; ++code) {
            const KeySym sym = map[(code - first) * perCode];
            if (sym == NoSymbol)
                continue;
            const char* name = XKeysymToString(sym);
            const QString key = QString::fromLatin1(name ? name : "");
            // Locks would change every later key; keys that end or switch the session are the
            // server's, not a field's.
            static const QStringList skipped = {
                QStringLiteral("Caps_Lock"),        QStringLiteral("Num_Lock"),
                QStringLiteral("Scroll_Lock"),      QStringLiteral("Shift_Lock"),
                QStringLiteral("Terminate_Server"), QStringLiteral("ISO_Next_Group"),
                QStringLiteral("Mode_switch"),      QStringLiteral("ISO_Level3_Shift"),
                QStringLiteral("ISO_Level5_Shift")};
            if (!key.isEmpty() && !skipped.contains(key) &&
                !key.startsWith(QLatin1String("XF86")) && !keys.contains(key))
                keys << key;
        }
        XFree(map);
        return keys;
    }

    // The field holds "12" with the "2" selected and the clipboard "9"; the key is pressed and
    // released through the X server, into the field's window.
    std::optional<FieldState> press(QLineEdit* field, const QString& combination)
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("9"));
        field->setText(QStringLiteral("12"));
        field->setSelection(1, 1);
        m_window.activateWindow();
        field->setFocus();
        XSetInputFocus(m_display, Window(m_window.winId()), RevertToParent, CurrentTime);
        XSync(m_display, False);
        QCoreApplication::processEvents();
        const int before = m_releases.releases;
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"),
                                                  QStringLiteral("0"), combination});
        if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0)
            return std::nullopt;
        // Every key of a combination comes back up; Ctrl with Control_L is one key.
        const QStringList parts = combination.split(QLatin1Char('+'));
        const bool sameKeyTwice =
            parts.size() == 2 &&
            (parts[1].startsWith(parts[0], Qt::CaseInsensitive) ||
             (parts[0] == QLatin1String("ctrl") && parts[1].startsWith(QLatin1String("Control"))));
        const int releases = sameKeyTwice ? 1 : int(parts.size());
        if (!QTest::qWaitFor([&] { return m_releases.releases >= before + releases; }, 2000))
            return std::nullopt;
        QCoreApplication::processEvents();
        // A key that opened the field's context menu: closed, it changed nothing of the field.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        return FieldState{field->text(), field->cursorPosition(), field->selectedText()};
    }

    QWidget m_window;
    QLineEdit* m_plain = nullptr;
    QLineEdit* m_filtered = nullptr;
    ReleaseCounter m_releases;
    Display* m_display = nullptr;
};

ZEGARNIK_X_DISPLAY_TEST_MAIN(TestKeyFilterX11, QApplication)

#include "tst_key_filter_x11.moc"
