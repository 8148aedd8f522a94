#include "alarm/alarmclock.h"
#include "alarm/weekmodel.h"
#include "core/soundkind.h"
#include "fakes/alarmservices.h"
#include "fakes/fakeclock.h"
#include "fakes/fakefilesystem.h"
#include "fakes/fakemediaplayer.h"
#include "fakes/fakenotifier.h"
#include "fakes/fakeoutputfloor.h"
#include "fakes/fakesleepinhibitor.h"
#include "platform/system/helperwakealarm.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <csignal>
#include <sys/types.h>

namespace {

// The warnings the code under test prints, counted by what they start with.
QStringList g_warnings;

void countWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

int warningsAbout(const QString& start)
{
    int count = 0;
    for (const QString& warning : std::as_const(g_warnings))
        count += warning.startsWith(start) ? 1 : 0;
    return count;
}

const QString kOff = QStringLiteral("zegarnik: waking the computer from suspend is off: ");

} // namespace

// The program's side of zegarnik-wake, with a stand-in of the test's own as the helper: the
// moments a week of the alarm hands over, one helper at a time, started again when killed, and
// waking turned off, told once, when it cannot work.
class TestHelperWakeAlarm final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_record;

    QStringList record() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList starts() const { return record().filter(QRegularExpression("^start ")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qInstallMessageHandler(countWarnings);
    }
    void init()
    {
        m_record = m_dir.filePath(QStringLiteral("record-%1").arg(QTest::currentDataTag()));
        m_record.replace(QLatin1Char(' '), QLatin1Char('-'));
        QFile::remove(m_record);
        qputenv("ZEGARNIK_WAKE_RECORD", m_record.toLocal8Bit());
        qunsetenv("ZEGARNIK_WAKE_ANSWER");
        g_warnings.clear();
    }

    // A week over a change of the clock in Warsaw, ticked every 10 s on a fake clock: enabled
    // days only, 20 s ahead (back over midnight too), the hour summer time skips passed over,
    // the hour repeated at its end woken for once; without a kind the helper ends.
    void aWeekOfMoments_data()
    {
        QTest::addColumn<QDate>("monday");
        QTest::addColumn<QStringList>("moments");
        QTest::newRow("summer time begins")
            << QDate(2027, 3, 22)
            << QStringList{"2027-03-22T04:59:40Z", "2027-03-25T21:59:40Z", "2027-03-25T22:59:50Z",
                           "2027-03-29T03:59:40Z", "2027-04-01T20:59:40Z"};
        QTest::newRow("summer time ends")
            << QDate(2027, 10, 25)
            << QStringList{"2027-10-25T03:59:40Z", "2027-10-28T20:59:40Z", "2027-10-28T21:59:50Z",
                           "2027-10-31T00:29:40Z", "2027-11-01T04:59:40Z", "2027-11-04T21:59:40Z"};
    }
    void aWeekOfMoments()
    {
        QFETCH(QDate, monday);
        QFETCH(QStringList, moments);
        QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Warsaw"));
        FakeClock clock(QDateTime(monday, QTime(0, 0, 5)));
        FakeMediaPlayer player;
        FakeFileSystem files;
        FakeNotifier notifier;
        FakeSleepInhibitor inhibitor;
        FakeOutputFloor floor;
        HelperWakeAlarm wake(QStringLiteral(ZEGARNIK_WAKE_STANDIN));
        WeekModel model;
        AlarmClock alarm(alarmServices(clock, player, files, notifier, wake, inhibitor, floor),
                         model);
        connect(&alarm, &AlarmClock::ringStarted, &alarm, &AlarmClock::silence);
        model.setSound(core::kKindBuiltIn, {});
        core::Week week;
        const QStringList times{"06:00:00", "06:00:00", "gg:mm:ss", "23:00:00",
                                "00:00:10", "07:00:00", "02:30:00"};
        for (int i = 0; i < 7; ++i)
            week[size_t(i)] = {times[i], core::kSwitchOn};
        week[1].switchCode = core::kSwitchOff;
        week[5].switchCode = 0;
        model.setWeek(week);
        // Each wake time rings within its 15 s of catch-up.
        const QDateTime end(monday.addDays(7), QTime(6, 0, 15));
        while (clock.now() <= end) {
            alarm.tick();
            clock.advanceSeconds(10);
        }
        model.setSound({}, {});
        QTRY_COMPARE(record().value(record().size() - 1), QStringLiteral("eof"));
        const QStringList lines = record();
        QCOMPARE(starts().size(), 1);
        QStringList handed;
        for (const QString& line : lines.filter(QRegularExpression("^moment "))) {
            handed << QDateTime::fromSecsSinceEpoch(line.mid(7).toLongLong())
                          .toUTC()
                          .toString(Qt::ISODate);
        }
        QCOMPARE(handed, moments);
    }

    // Killed from outside, the helper is started again and gets the moment again; with no moment
    // left it ends, and none is started.
    void aKilledHelperIsStartedAgain()
    {
        HelperWakeAlarm wake(QStringLiteral(ZEGARNIK_WAKE_STANDIN));
        const QDateTime moment = QDateTime::currentDateTime().addDays(1);
        const QString line = QStringLiteral("moment %1").arg(moment.toSecsSinceEpoch());
        wake.setMoment({});
        QTest::qWait(100);
        QVERIFY(record().isEmpty());
        wake.setMoment(moment);
        QTRY_COMPARE(record(), (QStringList{starts().value(0), line}));
        const pid_t first = starts().value(0).mid(6).toInt();
        QVERIFY(first > 0);
        QCOMPARE(::kill(first, SIGKILL), 0);
        QTRY_COMPARE(starts().size(), 2);
        QTRY_COMPARE(record().last(), line);
        const pid_t second = starts().value(1).mid(6).toInt();
        QVERIFY(second != first);
        wake.setMoment({});
        QCOMPARE(record().last(), QStringLiteral("eof"));
        QTRY_VERIFY(::kill(second, 0) != 0);
        QTest::qWait(1500);
        QCOMPARE(starts().size(), 2);
        QVERIFY(wake.offReason().isEmpty());
        QCOMPARE(warningsAbout(kOff), 0);
    }

    // A helper without the right, one that refuses a system account, or none installed: waking
    // is off for the run, said once, and no helper is started again.
    void turnedOffOnceWhenItCannotWork_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no right") << QStringLiteral(ZEGARNIK_WAKE_STANDIN)
                                  << QByteArray("unavailable no-permission")
                                  << QStringLiteral("set a wake alarm (no-permission)");
        QTest::newRow("a system account")
            << QStringLiteral(ZEGARNIK_WAKE_STANDIN) << QByteArray("refused system-account")
            << QStringLiteral("takes no request from a system account");
        QTest::newRow("not installed")
            << m_dir.filePath(QStringLiteral("zegarnik-wake"))
            << QByteArray("unavailable no-permission") << QStringLiteral("is not installed");
    }
    void turnedOffOnceWhenItCannotWork()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, answer);
        QFETCH(QString, reason);
        qputenv("ZEGARNIK_WAKE_ANSWER", answer);
        HelperWakeAlarm wake(path);
        wake.setMoment(QDateTime::currentDateTime().addDays(1));
        QTRY_VERIFY(!wake.offReason().isEmpty());
        QVERIFY2(wake.offReason().contains(reason), qPrintable(wake.offReason()));
        const int startsBefore = int(starts().size());
        QCOMPARE(startsBefore, path == QLatin1String(ZEGARNIK_WAKE_STANDIN) ? 1 : 0);
        for (int day = 2; day < 5; ++day)
            wake.setMoment(QDateTime::currentDateTime().addDays(day));
        QTest::qWait(1500);
        QCOMPARE(starts().size(), startsBefore);
        if (startsBefore > 0)
            QCOMPARE(record().last(), QStringLiteral("eof"));
        QCOMPARE(warningsAbout(kOff), 1);
    }
};

QTEST_GUILESS_MAIN(TestHelperWakeAlarm)
#include "tst_helper_wake_alarm.moc"
