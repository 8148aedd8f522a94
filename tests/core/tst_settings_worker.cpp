#include "platform/settings/qtsettingsstore.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// A disk the test holds: it writes down every call, and a commit waits at its gate while shut.
struct Disk
{
    QMutex mutex;
    QStringList log;
    QMap<QString, QString> values;
    std::atomic<bool> shut = false;
    QSemaphore gate;
    // Released by each commit that reaches the shut gate.
    QSemaphore atGate;

    QStringList seen()
    {
        QMutexLocker lock(&mutex);
        return log;
    }
    void note(const QString& line)
    {
        QMutexLocker lock(&mutex);
        log << line;
    }
    void open()
    {
        shut = false;
        gate.release(1000);
    }
};

class DiskBackend final : public SettingsBackend
{
public:
    explicit DiskBackend(std::shared_ptr<Disk> disk) : m_disk(std::move(disk)) {}

    QString read(const QString& key) override
    {
        m_disk->note(QStringLiteral("read ") + key);
        QMutexLocker lock(&m_disk->mutex);
        return m_disk->values.value(key);
    }
    void write(const QString& key, const QString& value) override
    {
        m_disk->note(key + u'=' + value);
        QMutexLocker lock(&m_disk->mutex);
        m_disk->values.insert(key, value);
    }
    void remove(const QString& key) override
    {
        m_disk->note(u'-' + key);
        QMutexLocker lock(&m_disk->mutex);
        m_disk->values.remove(key);
    }
    QSettings::Status commit() override
    {
        m_disk->note(QStringLiteral("commit"));
        if (m_disk->shut) {
            m_disk->atGate.release();
            m_disk->gate.acquire();
        }
        return QSettings::NoError;
    }
    QString fileName() const override { return QStringLiteral("disk"); }

private:
    std::shared_ptr<Disk> m_disk;
};

std::unique_ptr<QtSettingsStore> storeOn(const std::shared_ptr<Disk>& disk)
{
    return std::make_unique<QtSettingsStore>([disk]() -> std::unique_ptr<SettingsBackend> {
        return std::make_unique<DiskBackend>(disk);
    });
}

} // namespace

// The settings store's worker: the order of what is asked, the writes that replace queued ones,
// reads answered in their place, and a caller that never waits for a stuck disk.
class TestSettingsWorker final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each script runs while the worker is stuck in an earlier save, then the disk opens: the
    // disk sees what is written, and each read answers what the writes before it left.
    void queuedWhileTheDiskIsStuck_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<QStringList>("answers");
        const auto list = [](const char* text) {
            return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
        };
        QTest::newRow("in the order asked")
            << list("b=2 a=1 -c commit") << list("b=2 a=1 -c commit") << QStringList();
        QTest::newRow("a write replaces a queued one of its key, in its place")
            << list("a=1 b=2 a=3 commit") << list("a=3 b=2 commit") << QStringList();
        QTest::newRow("a removal replaces a queued write")
            << list("a=1 b=2 -a commit") << list("-a b=2 commit") << QStringList();
        QTest::newRow("saves queued one behind the other become one")
            << list("a=1 b=1 commit b=2 c=2 commit a=3 commit") << list("a=3 b=2 c=2 commit")
            << QStringList();
        QTest::newRow("a read answers the writes before it, not those after")
            << list("a=1 commit read:a a=2 commit read:a")
            << list("a=1 commit read_a a=2 commit read_a") << list("a=1 a=2");
        QTest::newRow("a read keeps writes apart without a commit")
            << list("a=1 read:a a=2 read:a,b commit") << list("a=1 read_a a=2 read_a read_b commit")
            << list("a=1 a=2,b=");
        QTest::newRow("a commit with nothing new still reaches the disk")
            << list("read:x commit commit") << list("read_x commit") << list("x=0");
    }
    void queuedWhileTheDiskIsStuck()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, onDisk);
        QFETCH(QStringList, answers);
        auto disk = std::make_shared<Disk>();
        disk->shut = true;
        auto store = storeOn(disk);
        store->write(QStringLiteral("x"), QStringLiteral("0"));
        store->commit();
        QVERIFY(disk->atGate.tryAcquire(1, 10000));

        QObject context;
        QStringList answered;
        for (const QString& step : script) {
            if (step == QLatin1String("commit")) {
                store->commit();
            } else if (step.startsWith(QLatin1String("read:"))) {
                store->readLater(step.mid(5).split(u','), &context,
                                 [&answered](const core::SettingsStore::Values& values) {
                                     QStringList pairs;
                                     for (auto it = values.cbegin(); it != values.cend(); ++it)
                                         pairs << it.key() + u'=' + it.value();
                                     answered << pairs.join(u',');
                                 });
            } else if (step.startsWith(u'-')) {
                store->remove(step.mid(1));
            } else {
                store->write(step.section(u'=', 0, 0), step.section(u'=', 1));
            }
        }
        // Everything was asked while the disk stayed stuck: nothing passed the gate.
        QVERIFY(!store->finish(QDeadlineTimer(50)));
        QCOMPARE(disk->seen(), QStringList({QStringLiteral("x=0"), QStringLiteral("commit")}));
        QCoreApplication::processEvents();
        QVERIFY(answered.isEmpty());

        disk->open();
        QVERIFY(store->finish(QDeadlineTimer(10000)));
        QStringList expected{QStringLiteral("x=0"), QStringLiteral("commit")};
        for (const QString& line : onDisk)
            expected << QString(line).replace(QStringLiteral("read_"), QStringLiteral("read "));
        QCOMPARE(disk->seen(), expected);
        QTRY_COMPARE(answered, answers);
    }

    // The bound of the program's end: a stuck disk makes finish give up at its deadline, and a
    // read behind the stuck save stays unanswered until the save is done.
    void finishGivesUpAtItsDeadline()
    {
        auto disk = std::make_shared<Disk>();
        disk->shut = true;
        auto store = storeOn(disk);
        store->write(QStringLiteral("a"), QStringLiteral("1"));
        store->commit();
        QVERIFY(disk->atGate.tryAcquire(1, 10000));
        QObject context;
        QString answer;
        store->readLater({QStringLiteral("a")}, &context,
                         [&answer](const core::SettingsStore::Values& values) {
                             answer = values.value(QStringLiteral("a"));
                         });
        store->write(QStringLiteral("a"), QStringLiteral("2"));

        QElapsedTimer waited;
        waited.start();
        QVERIFY(!store->finish(QDeadlineTimer(300)));
        QVERIFY2(waited.elapsed() >= 290 && waited.elapsed() < 5000,
                 qPrintable(QString::number(waited.elapsed())));
        QTest::qWait(50);
        QCOMPARE(answer, QString());

        disk->open();
        // The write left without a commit goes too.
        QVERIFY(store->finish(QDeadlineTimer(10000)));
        QTRY_COMPARE(answer, QStringLiteral("1"));
        QCOMPARE(disk->seen(), QString::fromLatin1("a=1|commit|read a|a=2|commit").split(u'|'));
    }

    // An answer comes on the asker's thread, never within the call, and never to a context
    // that is gone.
    void answersGoOnlyToTheirContext()
    {
        auto disk = std::make_shared<Disk>();
        auto store = storeOn(disk);
        store->write(QStringLiteral("a"), QStringLiteral("1"));
        store->commit();
        QVERIFY(store->finish(QDeadlineTimer(10000)));

        QObject kept;
        auto gone = std::make_unique<QObject>();
        QList<QThread*> threads;
        int toGone = 0;
        store->readLater({QStringLiteral("a")}, &kept,
                         [&threads](const core::SettingsStore::Values&) {
                             threads << QThread::currentThread();
                         });
        store->readLater({QStringLiteral("a")}, gone.get(),
                         [&toGone](const core::SettingsStore::Values&) { ++toGone; });
        // Answered by the worker at once, yet delivered only by the asker's event loop.
        QVERIFY(store->finish(QDeadlineTimer(10000)));
        QVERIFY(threads.isEmpty());
        gone.reset();
        QTRY_COMPARE(threads, QList<QThread*>{QThread::currentThread()});
        QTest::qWait(20);
        QCOMPARE(toGone, 0);
    }

    // The start's reads wait for the writes before them; the end of a store waits for the writes
    // still queued, those without a commit too.
    void waitingReadsAndTheEndSeeEveryWrite()
    {
        auto disk = std::make_shared<Disk>();
        {
            auto store = storeOn(disk);
            store->write(QStringLiteral("a"), QStringLiteral("1"));
            QCOMPARE(store->read(QStringLiteral("a")), QStringLiteral("1"));
            QCOMPARE(store->fileName(), QStringLiteral("disk"));
            store->write(QStringLiteral("b"), QStringLiteral("2"));
        }
        QCOMPARE(disk->seen(), QString::fromLatin1("a=1|read a|b=2|commit").split(u'|'));
    }
};

QTEST_GUILESS_MAIN(TestSettingsWorker)
#include "tst_settings_worker.moc"
