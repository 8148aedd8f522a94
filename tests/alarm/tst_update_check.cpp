/*
 * Runs the update check against fake connectivity, page, message-box and shell services. A check
 * first asks whether the computer is online. It then requests the version file once and shows
 * exactly one box, whose title, text and style depend on how the page's leading number compares
 * with the running version. Checks start through UpdateCheck::start or
 * WebActions::checkForNewVersion and emit finished once. The fakes answer or drop each question by
 * its order number, so overlapping checks and out-of-order replies can be played step by step. The
 * first question is only asked from the event loop, hence the QTRY_ waits before any fake answer.
 */
#include "alarm/updatecheck.h"
#include "alarm/webactions.h"
#include "core/appversion.h"
#include "fakes/fakeboxes.h"
#include "fakes/services.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// The update check's decisions and boxes, with the page fetch faked.
class TestUpdateCheck final : public QObject
{
    Q_OBJECT

    static const QUrl& versionFile()
    {
        // The one URL every check must request, built once as a function-local static so each
        // comparison uses the same object.
        static const QUrl url(QStringLiteral("https://korvinex.test/prg/zegarnik/ver.txt"));
        return url;
    }

private Q_SLOTS:
    // With connectivity reported down, the check asks once and never requests the page. The box is
    // not shown inside checkForNewVersion itself, so it is checked empty right after the call and
    // only then waited for.
    void offlineShowsBoxOneAndFetchesNothing()
    {
        FakeServices fakes;
        fakes.connectivity.connected = false;
        FakeBoxes boxes(fakes.messages);
        QObject owner;
        WebActions(fakes.services(), boxes, &owner).checkForNewVersion();
        QCOMPARE(fakes.connectivity.queries, 1);
        // The answer comes from the event loop, never inside the question.
        QVERIFY(fakes.messages.shown.isEmpty());
        QTRY_COMPARE(fakes.messages.shown.size(), 1);
        QVERIFY(fakes.pages.requested.isEmpty());
        QCOMPARE(fakes.messages.shown[0].title, QStringLiteral("Brak połączenia z internetem"));
        QCOMPARE(fakes.messages.shown[0].text,
                 QStringLiteral("Ten komputer nie ma aktywnego połączenia internetowego!"));
        QCOMPARE(fakes.messages.shown[0].style, 16);
    }

    // Each row maps a page body to the single box it must produce. Pages with no readable leading
    // number get the server box with style 16. A number not above the running version gets the
    // up-to-date box with style 64. A higher number gets the download offer with style 68.
    void boxes_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("style");
        const QString server = QStringLiteral("Brak połączenia z serwerem");
        const QString serverText =
            QStringLiteral("Nie można nawiązać połączenia z serwerem. Spróbuj później!");
        const QString latest = QStringLiteral("Masz najnowszą wersję programu");
        const QString latestText = QStringLiteral(
            "Wersja programu, którą posiadasz (" ZEGARNIK_VERSION ") to najnowsza wersja!");
        QTest::newRow("empty") << "" << server << serverText << 16;
        // Text with no version number at all counts as a failed fetch, not as an old version.
        QTest::newRow("no number") << "Błąd 404" << server << serverText << 16;
        QTest::newRow("same") << ZEGARNIK_VERSION << latest << latestText << 64;
        // A number below the running one is not reported as an error; it simply gets the
        // up-to-date box.
        QTest::newRow("older") << "1.03" << latest << latestText << 64;
        QTest::newRow("newer")
            << "1.05"
            << "Wersja 1.05 dostępna!"
            << "Znaleziono nową wersję programu Zegarnik.\nWersja 1.05 dostępna jest do pobrania "
               "na stronie internetowej grupy programistycznej KORVINEX\n\nCzy chcesz rozpocząć "
               "pobieranie pliku automatycznie?"
            << 68;
        // A single digit after the dot must still be offered as newer, so the comparison cannot
        // rank the parts after the dot by their digit count.
        QTest::newRow("one-digit minor after revision 4")
            << "1.1"
            << "Wersja 1.1 dostępna!"
            << "Znaleziono nową wersję programu Zegarnik.\nWersja 1.1 dostępna jest do pobrania "
               "na stronie internetowej grupy programistycznej KORVINEX\n\nCzy chcesz rozpocząć "
               "pobieranie pliku automatycznie?"
            << 68;
        // The server's words stay in the box, as it sent them.
        QTest::newRow("newer, with a word")
            << "1.05 beta"
            << "Wersja 1.05 beta dostępna!"
            << "Znaleziono nową wersję programu Zegarnik.\nWersja 1.05 beta dostępna jest do "
               "pobrania na stronie internetowej grupy programistycznej KORVINEX\n\nCzy chcesz "
               "rozpocząć pobieranie pliku automatycznie?"
            << 68;
        // Text after a space is ignored for the comparison, so the running version followed by a
        // word is still up to date.
        QTest::newRow("same, with a word")
            << ZEGARNIK_VERSION " final" << latest << latestText << 64;
        // The number must end at a space or at the end of the page; letters right after the digits
        // make the whole page unreadable.
        QTest::newRow("word glued to the number") << "1.05beta" << server << serverText << 16;
    }
    // Drives one check directly. No box may appear before the page is answered. Once
    // fakes.pages.answer returns, finished has fired and the box is shown, all within that call.
    void boxes()
    {
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, style);
        FakeServices fakes;
        FakeBoxes boxes(fakes.messages);
        // Created without a parent and never deleted here; aDroppedPageEndsTheCheckWithoutABox
        // shows a finished check going away on its own.
        auto* check = new UpdateCheck(fakes.services(), boxes, nullptr);
        QSignalSpy finished(check, &UpdateCheck::finished);
        check->start();
        QTRY_COMPARE(fakes.pages.requested, QList<QUrl>{versionFile()});
        QVERIFY(fakes.messages.shown.isEmpty());
        fakes.pages.answer(1, page);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(fakes.messages.shown.size(), 1);
        QCOMPARE(fakes.messages.shown[0].title, title);
        QCOMPARE(fakes.messages.shown[0].text, text);
        QCOMPARE(fakes.messages.shown[0].style, style);
        // No row may open a link; opening after the offer is covered, with a set reply, by
        // downloadOnlyOnYes.
        QVERIFY(fakes.shell.opened.isEmpty());
    }

    // Only a Yes reply to the download offer opens the download link; No leaves the shell's list
    // empty.
    void downloadOnlyOnYes_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<QUrl>>("opened");
        QTest::newRow("yes") << int(platform::MessageBox::Yes)
                             << QList<QUrl>{QUrl(
                                    QStringLiteral("https://korvinex.test/dl.php?plik=zegarnik"))};
        QTest::newRow("no") << int(platform::MessageBox::No) << QList<QUrl>{};
    }
    void downloadOnlyOnYes()
    {
        QFETCH(int, answer);
        QFETCH(QList<QUrl>, opened);
        FakeServices fakes;
        FakeBoxes boxes(fakes.messages);
        // Set before the check starts, so the offer box returns this reply instead of the fake's
        // default.
        fakes.messages.setNextAnswer(answer);
        WebActions(fakes.services(), boxes, nullptr).checkForNewVersion();
        QTRY_COMPARE(fakes.pages.requested.size(), 1);
        fakes.pages.answer(1, QStringLiteral("1.10"));
        QCOMPARE(fakes.messages.shown.size(), 1);
        QCOMPARE(fakes.shell.opened, opened);
    }

    // Two checks each make their own request, numbered 1 and 2 in start order. Answering one
    // finishes only its owner, and both boxes appear in the order the answers arrive.
    void overlappingChecksEachTakeTheirOwnPage()
    {
        FakeServices fakes;
        FakeBoxes boxes(fakes.messages);
        auto* first = new UpdateCheck(fakes.services(), boxes, nullptr);
        auto* second = new UpdateCheck(fakes.services(), boxes, nullptr);
        QSignalSpy firstDone(first, &UpdateCheck::finished);
        QSignalSpy secondDone(second, &UpdateCheck::finished);
        first->start();
        second->start();
        QTRY_COMPARE(fakes.pages.requested.size(), 2);
        // The second page arrives first; the first check keeps waiting for its own.
        fakes.pages.answer(2, QStringLiteral("1.05"));
        QCOMPARE(secondDone.count(), 1);
        QCOMPARE(firstDone.count(), 0);
        QCOMPARE(fakes.messages.shown.size(), 1);
        QCOMPARE(fakes.messages.shown[0].title, QStringLiteral("Wersja 1.05 dostępna!"));
        // Request 1 still belongs to the first check, which now gets the up-to-date box.
        fakes.pages.answer(1, QStringLiteral(ZEGARNIK_VERSION));
        QCOMPARE(firstDone.count(), 1);
        QCOMPARE(secondDone.count(), 1);
        QCOMPARE(fakes.messages.shown.size(), 2);
        QCOMPARE(fakes.messages.shown[1].title, QStringLiteral("Masz najnowszą wersję programu"));
    }

    // Each check goes on with the answer to its own question, whichever comes first.
    void eachCheckTakesItsOwnAnswer()
    {
        FakeServices fakes;
        // Holding makes the fake keep both connectivity questions unanswered until the test
        // answers each one by number.
        fakes.connectivity.holding = true;
        FakeBoxes boxes(fakes.messages);
        auto* first = new UpdateCheck(fakes.services(), boxes, nullptr);
        auto* second = new UpdateCheck(fakes.services(), boxes, nullptr);
        QSignalSpy firstDone(first, &UpdateCheck::finished);
        first->start();
        second->start();
        QCOMPARE(fakes.connectivity.queries, 2);
        QVERIFY(fakes.pages.requested.isEmpty());
        // Only the second check heard yes, so exactly one page is requested and no box appears
        // yet.
        fakes.connectivity.answer(2, true);
        QCOMPARE(fakes.pages.requested, QList<QUrl>{versionFile()});
        QVERIFY(fakes.messages.shown.isEmpty());
        // The first check hears no and ends at once with the no-connection box, without requesting
        // a page.
        fakes.connectivity.answer(1, false);
        QCOMPARE(firstDone.count(), 1);
        QCOMPARE(fakes.pages.requested.size(), 1);
        QCOMPARE(fakes.messages.shown.size(), 1);
        QCOMPARE(fakes.messages.shown[0].title, QStringLiteral("Brak połączenia z internetem"));
        // The only page request belongs to the second check, so request 1 here is the second
        // check's, and it shows the download offer.
        fakes.pages.answer(1, QStringLiteral("1.05"));
        QCOMPARE(fakes.messages.shown.size(), 2);
        QCOMPARE(fakes.messages.shown[1].title, QStringLiteral("Wersja 1.05 dostępna!"));
    }

    // A newer check's page came before this one's was read: the newer one shows the box, and
    // this one ends without one, deaf to anything later.
    void aDroppedPageEndsTheCheckWithoutABox()
    {
        FakeServices fakes;
        FakeBoxes boxes(fakes.messages);
        // A QPointer lets the last step see the check being destroyed without touching a dangling
        // pointer.
        QPointer<UpdateCheck> check = new UpdateCheck(fakes.services(), boxes, nullptr);
        QSignalSpy finished(check.data(), &UpdateCheck::finished);
        check->start();
        QTRY_COMPARE(fakes.pages.requested.size(), 1);
        // Dropping a request this check never made leaves it waiting.
        fakes.pages.drop(2);
        QCOMPARE(finished.count(), 0);
        // Dropping its own request ends the check with finished but no box.
        fakes.pages.drop(1);
        QCOMPARE(finished.count(), 1);
        QVERIFY(fakes.messages.shown.isEmpty());
        // A later answer to the same request is ignored by the finished check.
        fakes.pages.answer(1, QStringLiteral("1.05"));
        QVERIFY(fakes.messages.shown.isEmpty());
        // The finished check deletes itself through the event loop, so the pointer goes null only
        // after waiting.
        QTRY_VERIFY(check.isNull());
    }
};

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
