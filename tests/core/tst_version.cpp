/*
 * Checks compareVersions, which gives the order of two version strings as -1, 0 or 1, or nothing
 * when either string is not a version. The table shows the rules: components are split at dots,
 * and the one after the major is read as decimal digits; missing components count as zero; there
 * are at most four components of at most six ASCII digits; text after whitespace is ignored, while
 * anything else before it voids the string. Each valid row is also checked the other way round.
 */
#include "core/version.h"

#include <QTest>

class TestVersion final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row compares a with b; valid tells whether a result comes back, and order, the expected
    // sign of a against b, counts only then.
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("order");
        // The digits after the point are minor and revision: a decimal fraction.
        QTest::newRow("next revision") << "1.05"
                                       << "1.04" << true << 1;
        // 1.10 is minor 1, revision 0, which is above minor 0, revision 4.
        QTest::newRow("two-digit revision") << "1.10"
                                            << "1.04" << true << 1;
        QTest::newRow("next minor, one digit") << "1.1"
                                               << "1.05" << true << 1;
        // 1.1 reads as .10, so it equals 1.10 instead of standing below it.
        QTest::newRow("one digit is its tenths") << "1.1"
                                                 << "1.10" << true << 0;
        // As fractions, .90 beats .10, though 9 is less than 10 as a whole number.
        QTest::newRow("minor 9 after 1.10") << "1.9"
                                            << "1.10" << true << 1;
        QTest::newRow("minor 3 after revision 4") << "1.3"
                                                  << "1.04" << true << 1;
        QTest::newRow("next major after 1.99") << "2.0"
                                               << "1.99" << true << 1;
        QTest::newRow("major 10 after 2") << "10.0"
                                          << "2.0" << true << 1;
        QTest::newRow("same") << "1.04"
                              << "1.04" << true << 0;
        // .40 against .04: the leading zero makes 1.04 the smaller.
        QTest::newRow("minor 4, not revision 4") << "1.4"
                                                 << "1.04" << true << 1;
        // A missing component counts as zero, so a trailing .0 changes nothing.
        QTest::newRow("trailing zero component") << "1.04.0"
                                                 << "1.04" << true << 0;
        QTest::newRow("extra component") << "1.04.1"
                                         << "1.04" << true << 1;
        QTest::newRow("older") << "1.03"
                               << "1.04" << true << -1;
        QTest::newRow("much older") << "0.99"
                                    << "1.04" << true << -1;
        // 1 alone is 1.00, which is below 1.04.
        QTest::newRow("shorter older") << "1"
                                       << "1.04" << true << -1;
        QTest::newRow("newer major alone") << "2"
                                           << "1.04" << true << 1;
        QTest::newRow("four components") << "1.0.0.5"
                                         << "1.0.0.4" << true << 1;
        // Six digits is the longest component accepted; the seven-digit row below is refused.
        QTest::newRow("six digits") << "999999"
                                    << "1.04" << true << 1;
        // What the server says about a version after a space.
        QTest::newRow("words after a space") << "1.05 beta"
                                             << "1.04" << true << 1;
        QTest::newRow("same, words after a tab") << "1.04\tfinal"
                                                 << "1.04" << true << 0;
        // A line break counts as whitespace, so a trailing newline ends the version as a space
        // does.
        QTest::newRow("line break") << "1.05\n"
                                    << "1.04" << true << 1;

        // Invalid rows keep 0 as order only to fill the column.
        QTest::newRow("empty") << ""
                               << "1.04" << false << 0;
        QTest::newRow("space") << " "
                               << "1.04" << false << 0;
        // Whitespace is not trimmed: the version must start at the first character.
        QTest::newRow("untrimmed") << " 1.05"
                                   << "1.04" << false << 0;
        QTest::newRow("prefix") << "v1.05"
                                << "1.04" << false << 0;
        QTest::newRow("suffix") << "1.05beta"
                                << "1.04" << false << 0;
        QTest::newRow("dash suffix") << "1.05-beta rc"
                                     << "1.04" << false << 0;
        // A dot must be followed by a digit, even where a space ends the version.
        QTest::newRow("trailing dot before a space") << "1.05. beta"
                                                     << "1.04" << false << 0;
        QTest::newRow("comma") << "1,05"
                               << "1.04" << false << 0;
        QTest::newRow("empty component") << "1..05"
                                         << "1.04" << false << 0;
        QTest::newRow("trailing dot") << "1."
                                      << "1.04" << false << 0;
        QTest::newRow("leading dot") << ".5"
                                     << "1.04" << false << 0;
        QTest::newRow("signed") << "+1.05"
                                << "1.04" << false << 0;
        QTest::newRow("negative") << "-1.05"
                                  << "1.04" << false << 0;
        QTest::newRow("five components") << "1.0.0.0.5"
                                         << "1.04" << false << 0;
        QTest::newRow("seven digits") << "1234567"
                                      << "1.04" << false << 0;
        // Only ASCII digits count, not the digits of other scripts.
        QTest::newRow("other script digits") << "\u0661.\u0660\u0665"
                                             << "1.04" << false << 0;
        QTest::newRow("html") << "<html>1.05</html>"
                              << "1.04" << false << 0;
        QTest::newRow("captive portal") << "Zaloguj się do sieci 1.05"
                                        << "1.04" << false << 0;
        // The second string is checked too: an invalid b also gives no result.
        QTest::newRow("invalid own") << "1.05"
                                     << "x" << false << 0;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, valid);
        QFETCH(int, order);
        const auto result = core::compareVersions(a, b);
        QCOMPARE(result.has_value(), valid);
        // The reverse call goes through value_or(99), so an empty reverse result fails the
        // comparison instead of being dereferenced.
        if (valid) {
            QCOMPARE(*result, order);
            // The other way round gives the opposite.
            QCOMPARE(core::compareVersions(b, a).value_or(99), -order);
        }
    }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
