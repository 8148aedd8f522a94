/*
 * Checks decodeTrayMessage, which turns a tray notification code into an action. Of the codes
 * listed, only the left button's release toggles the main window, and only the right button's
 * press pops up the menu; all the other codes, zero and a negative code give None.
 */
#include "core/traymessage.h"

#include <QTest>

// Lets the test table and QFETCH carry TrayAction values.
Q_DECLARE_METATYPE(core::TrayAction)

class TestTrayMessage final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<core::TrayAction>("action");
        QTest::newRow("mouse move 512") << 512 << core::TrayAction::None;
        QTest::newRow("left down 513") << 513 << core::TrayAction::None;
        QTest::newRow("left up 514") << 514 << core::TrayAction::ToggleMainWindow;
        QTest::newRow("left double 515") << 515 << core::TrayAction::None;
        QTest::newRow("right down 516") << 516 << core::TrayAction::PopupMenu;
        QTest::newRow("right up 517") << 517 << core::TrayAction::None;
        QTest::newRow("middle down 519") << 519 << core::TrayAction::None;
        QTest::newRow("middle up 520") << 520 << core::TrayAction::None;
        QTest::newRow("zero") << 0 << core::TrayAction::None;
        // The negated left-up code also gives None, so the sign is not dropped before decoding.
        QTest::newRow("negative") << -514 << core::TrayAction::None;
    }
    void decode()
    {
        QFETCH(int, code);
        QFETCH(core::TrayAction, action);
        QCOMPARE(core::decodeTrayMessage(code), action);
    }
};

QTEST_GUILESS_MAIN(TestTrayMessage)
#include "tst_tray_message.moc"
