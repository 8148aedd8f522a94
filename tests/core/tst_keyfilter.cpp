/*
 * Checks core::DigitsOnly, which changes a 16-bit key code in place: in this table, negative
 * codes, codes up to 26 and the digits 0–9 are kept, and every other code becomes 0.
 */
#include "core/keyfilter.h"

#include <QTest>

class TestKeyFilter final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void digitsOnly_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("result");
        QTest::newRow("backspace") << 8 << 8;
        QTest::newRow("tab") << 9 << 9;
        QTest::newRow("enter") << 13 << 13;
        QTest::newRow("ctrl+v") << 22 << 22;
        QTest::newRow("26") << 26 << 26;
        // Negative codes pass unchanged too, so the control-code rule has only an upper limit, at
        // 26.
        QTest::newRow("negative") << -5 << -5;
        // Escape, at 27, is the first code above the kept control range.
        QTest::newRow("escape") << 27 << 0;
        QTest::newRow("space") << 32 << 0;
        QTest::newRow("slash before 0") << 47 << 0;
        QTest::newRow("0") << 48 << 48;
        QTest::newRow("9") << 57 << 57;
        QTest::newRow("colon after 9") << 58 << 0;
        QTest::newRow("letter") << int('a') << 0;
        QTest::newRow("polish letter") << 0x0142 << 0;
    }
    void digitsOnly()
    {
        QFETCH(int, code);
        QFETCH(int, result);
        // The slot reads key back after DigitsOnly returns, so the filter must change its argument
        // in place. 0x0142 fits in a qint16, so the Polish letter reaches the filter unchanged.
        qint16 key = qint16(code);
        core::DigitsOnly(key);
        QCOMPARE(int(key), result);
    }
};

QTEST_GUILESS_MAIN(TestKeyFilter)
#include "tst_keyfilter.moc"
