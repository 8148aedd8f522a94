/*
 * Checks the fixed web links. WebAddresses builds each page address from a server base and keeps
 * the home address apart. The recommendation rows must follow shared text and naming rules, and
 * recommendationRow must map a random number evenly onto the rows.
 */
#include "core/recommendations.h"
#include "core/webaddresses.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

// The fixed parts of the web links: addresses and the recommendation rows.
class TestWebLinksTables final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addresses_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("plain") << "https://korvinex.example";
        // With or without a trailing slash, the server must give the same addresses, so joining
        // paths never doubles the slash.
        QTest::newRow("trailing slash") << "https://korvinex.example/";
    }
    void addresses()
    {
        QFETCH(QString, server);
        const core::WebAddresses web(server, QStringLiteral("https://www.korvinex-home.example/"));
        QCOMPARE(web.versionFile().toString(),
                 QStringLiteral("https://korvinex.example/prg/zegarnik/ver.txt"));
        QCOMPARE(web.download().toString(),
                 QStringLiteral("https://korvinex.example/dl.php?plik=zegarnik"));
        QCOMPARE(web.programPage().toString(),
                 QStringLiteral("https://korvinex.example/index.php?s=prg/zegarnik"));
        QCOMPARE(web.commentPage().toString(),
                 QStringLiteral("https://korvinex.example/index.php?s=komentarze&appid=3"));
        QCOMPARE(web.recommendationPage(QStringLiteral("notesik")).toString(),
                 QStringLiteral("https://korvinex.example/index.php?s=prg/notesik"));
        // The home page loses its trailing slash, and homeHost is its host name alone.
        QCOMPARE(web.homePage().toString(), QStringLiteral("https://www.korvinex-home.example"));
        QCOMPARE(web.homeHost(), QStringLiteral("www.korvinex-home.example"));
    }

    void localServerKeepsItsPort()
    {
        // A port on the server survives into every address, while homeHost leaves the home
        // address's port out.
        const core::WebAddresses web(QStringLiteral("http://127.0.0.1:8123"),
                                     QStringLiteral("http://localhost:8124"));
        QCOMPARE(web.versionFile().toString(),
                 QStringLiteral("http://127.0.0.1:8123/prg/zegarnik/ver.txt"));
        QCOMPARE(web.homeHost(), QStringLiteral("localhost"));
    }

    void rowsAreEightProgramsWithTheirOwnPages()
    {
        const QRegularExpression pageWord(QStringLiteral("^[a-z]+$"));
        QSet<QString> words;
        QSet<QString> descriptions;
        for (int row = 1; row <= core::kRecommendationCount; ++row) {
            const core::Recommendation& r = core::recommendation(row);
            const QByteArray where = QByteArray::number(row);
            // Descriptions run from 92 to 148 characters; the failure message names the row and
            // its length.
            QVERIFY2(r.description.size() >= 92 && r.description.size() <= 148,
                     where + ": " + QByteArray::number(r.description.size()) + " characters");
            // Each description starts with the row's name and a space and ends with a full stop.
            QVERIFY2(r.description.startsWith(r.name + u' '), where);
            QVERIFY2(r.description.endsWith(u'.'), where);
            QVERIFY2(pageWord.match(r.pageWord).hasMatch(), where);
            // The page word is the lowercase name, letters a to z only, so it can go straight into
            // a recommendationPage address.
            QCOMPARE(r.pageWord, r.name.toLower());
            // No row points at the page word used for the program's own addresses above.
            QVERIFY2(r.pageWord != QStringLiteral("zegarnik"), where);
            words.insert(r.pageWord);
            descriptions.insert(r.description);
        }
        // Equal set sizes show that no two rows share a page word or a description.
        QCOMPARE(words.size(), core::kRecommendationCount);
        QCOMPARE(descriptions.size(), core::kRecommendationCount);
    }

    void rowOfRandomNumber_data()
    {
        QTest::addColumn<double>("r");
        QTest::addColumn<int>("row");
        // Eight bins of equal width 1/8: each row as likely as any other.
        QTest::newRow("0") << 0.0 << 1;
        QTest::newRow("just below 1/8") << 0.1249999 << 1;
        QTest::newRow("1/8") << 0.125 << 2;
        QTest::newRow("3/8") << 0.375 << 4;
        QTest::newRow("1/2") << 0.5 << 5;
        QTest::newRow("7/8") << 0.875 << 8;
        QTest::newRow("just below 1") << 0.9999999999 << 8;
        // Values outside [0, 1) are clamped: 1.0 lands on the last row and a negative value on the
        // first.
        QTest::newRow("1, outside the range") << 1.0 << 8;
        QTest::newRow("negative, outside the range") << -0.5 << 1;
    }
    void rowOfRandomNumber()
    {
        QFETCH(double, r);
        QFETCH(int, row);
        QCOMPARE(core::recommendationRow(r), row);
    }
};

QTEST_GUILESS_MAIN(TestWebLinksTables)
#include "tst_weblinks_tables.moc"
