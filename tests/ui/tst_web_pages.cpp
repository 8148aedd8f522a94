/*
 * Tests how the program reaches web pages through fakes. A random draw picks the recommendation
 * row whose description the panel shows and whose page its link opens. The about box asks before
 * opening the home page, the tray actions open their pages at once, and the shell helpers pass on
 * only http and https addresses. Each test builds its own FakeServices, so recorded openings,
 * shown boxes and draws never carry over between tests.
 */
#include "alarm/shelltools.h"
#include "alarm/webactions.h"
#include "core/appversion.h"
#include "core/recommendations.h"
#include "support/formfixture.h"
#include "ui/windowboxes.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

// The pages the program opens: the recommendations panel, the about box and the two tray pages.
class TestWebPages final : public QObject
{
    Q_OBJECT

    static QUrl page(const char* word)
    {
        return QUrl(QStringLiteral("https://korvinex.test/index.php?s=prg/") + QLatin1String(word));
    }

private Q_SLOTS:
    // The pairs fit eight rows, with the row being one plus the whole part of random times eight:
    // 0.125 × 8 = 1 gives row 2, and 0.99999 × 8 = 7.99992 gives row 8, the last.
    void panelShowsAndOpensTheSameRow_data()
    {
        QTest::addColumn<double>("random");
        QTest::addColumn<int>("row");
        QTest::addColumn<QUrl>("address");
        QTest::newRow("first") << 0.0 << 1 << page("kalendarzyk");
        QTest::newRow("second") << 0.125 << 2 << page("notesik");
        QTest::newRow("middle") << 0.5 << 5 << page("fotoramka");
        QTest::newRow("last") << 0.99999 << 8 << page("dyktando");
    }
    // The shown text and the opened page must both come from the one drawn row, with no message
    // box along the way.
    void panelShowsAndOpensTheSameRow()
    {
        QFETCH(double, random);
        QFETCH(int, row);
        QFETCH(QUrl, address);
        FakeServices fakes;
        fakes.random.values = {random};
        Form1 form(fakes.services());
        QVERIFY(form.load());
        QCOMPARE(child<QLabel>(form, "opis")->text(), core::recommendation(row).description);
        QTest::mouseClick(child<QLabel>(form, "Label2"), Qt::LeftButton);
        QCOMPARE(fakes.shell.opened, QList<QUrl>{address});
        QVERIFY(fakes.messages.shown.isEmpty());
    }

    void pickStaysWhenThePanelIsHiddenAndShown()
    {
        FakeServices fakes;
        // Later draws would pick other rows.
        fakes.random.values = {0.3, 0.9, 0.0};
        Form1 form(fakes.services());
        QVERIFY(form.load());
        auto* opis = child<QLabel>(form, "opis");
        const QString shown = opis->text();
        // The first draw, 0.3, fits row 3, since 0.3 × 8 = 2.4.
        QCOMPARE(shown, core::recommendation(3).description);
        auto* view = child<QCheckBox>(form, "Check1");
        // An even number of clicks on Check1 leaves the panel as it started, and the text must
        // stay the same after every click.
        for (int i = 0; i < 4; ++i) {
            QTest::mouseClick(view, Qt::LeftButton);
            QCOMPARE(opis->text(), shown);
        }
        QVERIFY(!child<QWidget>(form, "Frame2")->isHidden());
        QTest::mouseClick(child<QLabel>(form, "Label2"), Qt::LeftButton);
        QCOMPARE(fakes.shell.opened, QList<QUrl>{page("odliczacz")});
        // Only one draw happened across load, four toggles and a click, so the pick is made once
        // and kept.
        QCOMPARE(fakes.random.draws, 1);
    }

    void panelLooksAsDrawn()
    {
        FakeServices fakes;
        Form1 form(fakes.services());
        QVERIFY(form.load());
        auto* link = child<QLabel>(form, "Label2");
        // Polishing applies style and setup first, so the palette, font and cursor read below are
        // the ones that would be drawn.
        link->ensurePolished();
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QVERIFY(link->font().underline());
        QCOMPARE(link->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(link->toolTip(),
                 QStringLiteral("Otwiera stronę w domyślnej przeglądarce internetowej"));
        // The description is written in the form's font, like the controls around it.
        QCOMPARE(child<QLabel>(form, "opis")->font(), child<QCheckBox>(form, "Check1")->font());
    }

    void onlyALeftClickOnTheLinkOpens()
    {
        FakeServices fakes;
        Form1 form(fakes.services());
        QVERIFY(form.load());
        auto* link = child<QLabel>(form, "Label2");
        // A right click must open nothing; the final left click then shows the link still works
        // after it and after the cancelled press.
        QTest::mouseClick(link, Qt::RightButton);
        // Pressed on the link, released beside it: taken back.
        QTest::mousePress(link, Qt::LeftButton);
        // The release point lies 20 pixels past the label's right edge, outside the widget.
        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() + 20, 2));
        QVERIFY(fakes.shell.opened.isEmpty());
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(fakes.shell.opened.size(), 1);
    }

    void aboutBox_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<QUrl>>("opened");
        // The answer is stored as an int of the platform enum so it can be a test column; only Yes
        // opens the home page.
        QTest::newRow("yes") << int(platform::MessageBox::Yes)
                             << QList<QUrl>{QUrl(QStringLiteral("https://www.korvinex-home.test"))};
        QTest::newRow("no") << int(platform::MessageBox::No) << QList<QUrl>{};
    }
    void aboutBox()
    {
        QFETCH(int, answer);
        QFETCH(QList<QUrl>, opened);
        FakeServices fakes;
        QWidget owner;
        WindowBoxes boxes(fakes.messages, &owner);
        WebActions web(fakes.services(), boxes, &owner);
        fakes.messages.setNextAnswer(answer);
        web.showAbout();
        QCOMPARE(fakes.messages.shown.size(), 1);
        const FakeMessageBox::Shown& box = fakes.messages.shown.first();
        QCOMPARE(box.title, QStringLiteral("Zegarnik " ZEGARNIK_VERSION " by KORVINEX"));
        QCOMPARE(box.style, 68);
        QCOMPARE(box.text,
                 QStringLiteral(
                     "Zegarnik to aplikacja, która jest w stanie obudzić Cię o każdej porze. Jako "
                     "dźwięku budzącego możesz użyć swojego ulubionego utworu mp3/wav/mid lub "
                     "standardowego dźwięku zegarnika.\n\nProgram napisany został przez grupę "
                     "programistyczną KORVINEX\n\nCzy chcesz otworzyć stronę internetową "
                     "KORVINEXa (www.korvinex-home.test)?"));
        QCOMPARE(fakes.shell.opened, opened);
    }

    void trayPagesOpenWithoutAQuestion()
    {
        FakeServices fakes;
        // The owner is never shown, yet both tray pages must still open with no box asked.
        QWidget hiddenOwner;
        WindowBoxes boxes(fakes.messages, &hiddenOwner);
        WebActions web(fakes.services(), boxes, &hiddenOwner);
        web.openProgramPage();
        web.openCommentPage();
        QCOMPARE(
            fakes.shell.opened,
            (QList<QUrl>{
                QUrl(QStringLiteral("https://korvinex.test/index.php?s=prg/zegarnik")),
                QUrl(QStringLiteral("https://korvinex.test/index.php?s=komentarze&appid=3"))}));
        QVERIFY(fakes.messages.shown.isEmpty());
    }

    void onlyWebAddressesAreHandedToTheDesktop_data()
    {
        QTest::addColumn<QUrl>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QUrl(QStringLiteral("https://korvinex.test/x")) << true;
        QTest::newRow("http") << QUrl(QStringLiteral("http://127.0.0.1:8080/x")) << true;
        // A local file and an address without a scheme are refused even though QUrl accepts them.
        QTest::newRow("local file") << QUrl(QStringLiteral("file:///usr/bin/xterm")) << false;
        QTest::newRow("no scheme") << QUrl(QStringLiteral("korvinex.test/x")) << false;
        QTest::newRow("empty") << QUrl() << false;
    }
    void onlyWebAddressesAreHandedToTheDesktop()
    {
        QFETCH(QUrl, address);
        QFETCH(bool, opened);
        FakeShellOpen shell;
        // Each address goes to both helpers, so an accepted one is recorded twice and a refused
        // one not at all.
        ShellTools::OpenPage(shell, address);
        ShellTools::StartDownload(shell, address);
        QCOMPARE(shell.opened.size(), opened ? 2 : 0);
    }
};

QTEST_MAIN(TestWebPages)
#include "tst_web_pages.moc"
