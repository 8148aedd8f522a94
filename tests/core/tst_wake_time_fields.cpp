/*
 * Tests three helpers of the wake-time editor. splitWakeTime cuts a time text into hour, minute
 * and second fields, formatTwoDigits turns one field's number into at least two digits, and
 * editedWakeTime joins three fields back into HH:mm:ss text. The joined text falls back to
 * 00:00:00 whenever a field is empty, not a number, or out of its range.
 */
#include "core/waketimefields.h"

#include <QTest>

// The editor's split of a day into fields and the number format of its OK.
class TestWakeTimeFields final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("minute");
        QTest::addColumn<QString>("second");
        QTest::newRow("time") << "07:05:03"
                              << "07"
                              << "05"
                              << "03";
        QTest::newRow("placeholder") << "gg:mm:ss"
                                     << "gg"
                                     << "mm"
                                     << "ss";
        // The fields are fixed two-character slices at positions 0, 3 and 6, not cut at colons:
        // 7:30:00 gives 7:, 0: and the single 0 left at the end.
        QTest::newRow("short form") << "7:30:00"
                                    << "7:"
                                    << "0:"
                                    << "0";
        // A slice that starts past the end of the text is empty.
        QTest::newRow("minutes only") << "07:30"
                                      << "07"
                                      << "30"
                                      << "";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
    }
    void split()
    {
        QFETCH(QString, text);
        QFETCH(QString, hour);
        QFETCH(QString, minute);
        QFETCH(QString, second);
        // splitWakeTime returns the slices as strings, so placeholder letters pass through
        // unchanged.
        const core::WakeTimeFields fields = core::splitWakeTime(text);
        QCOMPARE(fields.hour, hour);
        QCOMPARE(fields.minute, minute);
        QCOMPARE(fields.second, second);
    }

    // Each row holds a field text and what formatTwoDigits makes of it; text that does not read as
    // a number comes back as it was.
    void twoDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("formatted");
        QTest::newRow("one digit") << "7"
                                   << "07";
        QTest::newRow("two digits") << "07"
                                    << "07";
        QTest::newRow("zero") << "0"
                              << "00";
        QTest::newRow("99") << "99"
                            << "99";
        QTest::newRow("empty stays") << ""
                                     << "";
        QTest::newRow("letters stay") << "gg"
                                      << "gg";
        QTest::newRow("digit and letter stay") << "1a"
                                               << "1a";
        QTest::newRow("blank") << " "
                               << " ";
        // Blanks around a number are dropped before padding.
        QTest::newRow("blank around a digit") << " 5"
                                              << "05";
        QTest::newRow("sign alone stays") << "-"
                                          << "-";
        QTest::newRow("negative") << "-5"
                                  << "-05";
        // Minus zero loses its sign.
        QTest::newRow("negative zero") << "-0"
                                       << "00";
        QTest::newRow("plus") << "+5"
                              << "05";
        // Fractions round to the nearest whole, with a half going up: .5 becomes 1, padded to 01.
        QTest::newRow("half rounds up") << ".5"
                                        << "01";
        // A comma serves as the decimal separator, and a separator with no digits after it still
        // reads as a number.
        QTest::newRow("decimal comma") << "1,"
                                       << "01";
        QTest::newRow("point alone stays") << "."
                                           << ".";
        QTest::newRow("colon stays") << ":"
                                     << ":";
        // 9.5 rounds to 10, which already has two digits.
        QTest::newRow("nine and a half carries") << "9,5"
                                                 << "10";
        // Longer than any machine integer: rounded on the digits, none lost.
        QTest::newRow("thirty digits") << "123456789012345678901234567890"
                                       << "123456789012345678901234567890";
        // A negative half rounds away from zero: the carry runs through all 23 nines and adds a
        // digit.
        QTest::newRow("nines carry into a new digit") << "-99999999999999999999999.5"
                                                      << "-100000000000000000000000";
        // Only ASCII digits make a number here, so these stay as typed.
        QTest::newRow("digits of another script stay") << "\u0660\u0667"
                                                       << "\u0660\u0667";
    }
    void twoDigits()
    {
        QFETCH(QString, text);
        QFETCH(QString, formatted);
        QCOMPARE(core::formatTwoDigits(text), formatted);
    }

    // Each row holds the three field texts and the text editedWakeTime makes of them.
    void edited_data()
    {
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("minute");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("text");
        // Valid single digits are padded, as formatTwoDigits does.
        QTest::newRow("single digits") << "7"
                                       << "5"
                                       << "3"
                                       << "07:05:03";
        QTest::newRow("full") << "23"
                              << "59"
                              << "59"
                              << "23:59:59";
        // Fields still holding their placeholder letters give 00:00:00.
        QTest::newRow("untouched placeholder") << "gg"
                                               << "mm"
                                               << "ss"
                                               << "00:00:00";
        // One field out of range voids all three: hour 25 gives 00:00:00 even with a valid minute
        // and second.
        QTest::newRow("hour 25") << "25"
                                 << "5"
                                 << "3"
                                 << "00:00:00";
        QTest::newRow("minute 60") << "1"
                                   << "60"
                                   << "0"
                                   << "00:00:00";
        // An empty field voids the time the same way.
        QTest::newRow("empty minute") << "07"
                                      << ""
                                      << "00"
                                      << "00:00:00";
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "00:00:00";
    }
    void edited()
    {
        QFETCH(QString, hour);
        QFETCH(QString, minute);
        QFETCH(QString, second);
        QFETCH(QString, text);
        // The braces fill WakeTimeFields in the order hour, minute, second.
        QCOMPARE(core::editedWakeTime({hour, minute, second}), text);
    }
};

QTEST_GUILESS_MAIN(TestWakeTimeFields)
#include "tst_wake_time_fields.moc"
