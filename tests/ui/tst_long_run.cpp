#include "fakes/services.h"
#include "ui/form1.h"

#include <QTest>
#include <QTimeZone>

#include <ctime>

namespace {

// Local time is Warsaw's for the whole test, clock changes included; set before any date-time is
// made.
const bool kWarsaw = [] {
    qputenv("TZ", "Europe/Warsaw");
    ::tzset();
    return true;
}();

constexpr qint64 kSecond = 1000;

struct Slot
{
    const char* time;
    const char* daySwitch;
};

// Monday to Sunday: Wednesday is off, Thursday rings at midnight, Friday in the last second of
// the day, and Sunday within the hour the clocks change.
constexpr Slot kWeek[7] = {
    {"06:30:00", "-2147483630"}, {"07:15:30", "-2147483630"}, {"06:30:00", "255"},
    {"00:00:00", "-2147483630"}, {"23:59:59", "-2147483630"}, {"09:00:00", "-2147483630"},
    {"02:30:00", "-2147483630"},
};

// The moments (UTC milliseconds) at which a wall clock in Warsaw shows a day's wake time: one,
// none in the hour the spring change skips, two in the hour the autumn change repeats.
QList<qint64> momentsShowing(const QDate& date, const QTime& time)
{
    QList<qint64> moments;
    for (const int offset : {2 * 3600, 3600}) {
        const QDateTime utc = QDateTime(date, time, QTimeZone::utc()).addSecs(-offset);
        const QDateTime local = utc.toLocalTime();
        if (local.date() == date && local.time() == time && local.offsetFromUtc() == offset)
            moments.append(utc.toMSecsSinceEpoch());
    }
    return moments;
}

QString describe(const QList<qint64>& moments)
{
    QStringList texts;
    for (const qint64 ms : moments)
        texts << QDateTime::fromMSecsSinceEpoch(ms).toString(
            QStringLiteral("ddd yyyy-MM-dd HH:mm:ss t"));
    return texts.join(QStringLiteral(", "));
}

} // namespace

// Four weeks of the program under a fake clock, across both clock changes of the year: it rings
// at exactly the seconds the schedule names, and never else.
class TestLongRun final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(kWarsaw);
        // Without the time zone data the clock changes would not happen at all.
        QCOMPARE(QDateTime(QDate(2027, 7, 1), QTime(12, 0)).offsetFromUtc(), 7200);
        QCOMPARE(QDateTime(QDate(2027, 1, 1), QTime(12, 0)).offsetFromUtc(), 3600);
    }

    void twoWeeksAroundAClockChange_data()
    {
        QTest::addColumn<QDate>("firstMonday");
        QTest::addColumn<QDate>("changeDay");
        // Sunday 28 March 2027: 02:00 becomes 03:00. Sunday 31 October 2027: 03:00 becomes 02:00.
        QTest::newRow("spring") << QDate(2027, 3, 22) << QDate(2027, 3, 28);
        QTest::newRow("autumn") << QDate(2027, 10, 25) << QDate(2027, 10, 31);
    }
    void twoWeeksAroundAClockChange()
    {
        QFETCH(QDate, firstMonday);
        QFETCH(QDate, changeDay);
        const QDate end = firstMonday.addDays(14);

        FakeServices fakes;
        for (int day = 1; day <= 7; ++day) {
            fakes.store.write(QStringLiteral("dzien%1").arg(day),
                              QString::fromLatin1(kWeek[day - 1].time));
            fakes.store.write(QStringLiteral("dzien%1Działa").arg(day),
                              QString::fromLatin1(kWeek[day - 1].daySwitch));
        }
        fakes.store.write(QStringLiteral("rodzaj"), QStringLiteral("Dźwięk zegarnika"));

        QList<qint64> expected;
        for (QDate date = firstMonday; date < end; date = date.addDays(1)) {
            const Slot& slot = kWeek[date.dayOfWeek() - 1];
            if (qstrcmp(slot.daySwitch, "255") != 0)
                expected += momentsShowing(date, QTime::fromString(QString::fromLatin1(slot.time)));
        }
        const auto showing = momentsShowing(changeDay, QTime(2, 30));
        QCOMPARE(showing.size(), changeDay.month() == 3 ? 0 : 2);

        // Every second is checked: in quiet stretches the clock moves 15 s a tick, which the
        // check's catch-up window covers second by second; around each expected ring and each
        // clock change it moves one second a tick, so a ring shows at its very second.
        QList<QPair<qint64, qint64>> dense;
        for (const qint64 ms : std::as_const(expected))
            dense.append({ms - 30 * kSecond, ms + 30 * kSecond});
        const qint64 change =
            QDateTime(changeDay, QTime(1, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        dense.append({change - 3600 * kSecond, change + 3 * 3600 * kSecond});
        std::sort(dense.begin(), dense.end());

        const qint64 first = QDateTime(firstMonday, QTime(0, 0)).toMSecsSinceEpoch();
        const qint64 last = QDateTime(end, QTime(0, 0)).toMSecsSinceEpoch();
        fakes.clock.set(QDateTime::fromMSecsSinceEpoch(first - 2 * kSecond + 5));
        Form1 form(fakes.services());
        QVERIFY(form.load());
        form.show();

        QList<qint64> rang;
        qsizetype next = 0;
        for (qint64 now = first - kSecond; now < last;) {
            while (next < dense.size() && dense[next].second < now)
                ++next;
            const bool nearRing = next < dense.size() && dense[next].first <= now + 15 * kSecond;
            now += nearRing ? kSecond : 15 * kSecond;
            fakes.clock.set(QDateTime::fromMSecsSinceEpoch(now + 5));
            const qsizetype before = fakes.player.calls.count(QStringLiteral("StartPlayer"));
            form.Timer1_Timer();
            if (fakes.player.calls.count(QStringLiteral("StartPlayer")) > before) {
                rang.append(now);
                form.Command1_Click();
            }
        }
        QVERIFY2(rang == expected, qPrintable(QStringLiteral("rang at %1;\nexpected %2")
                                                  .arg(describe(rang), describe(expected))));
        QVERIFY(fakes.messages.shown.isEmpty());
    }
};

QTEST_MAIN(TestLongRun)
#include "tst_long_run.moc"
