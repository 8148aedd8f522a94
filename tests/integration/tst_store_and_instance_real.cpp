#include "platform/impl/lockfileinstance.h"
#include "platform/impl/qtsettingsstore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/file.h>
#include <unistd.h>

// The real settings file and the real single-instance lock.
class TestStoreAndInstanceReal final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

    QString iniPath() const { return m_config.path() + QStringLiteral("/KORVINEX.ini"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Before the first QSettings: it reads the location once.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void polishKeysAndValuesSurviveARestart()
    {
        {
            QtSettingsStore store(QStringLiteral("KORVINEX"), QStringLiteral("Zegarnik"));
            QCOMPARE(store.fileName(), iniPath());
            QCOMPARE(store.read(QStringLiteral("dzien1")), QString());
            store.write(QStringLiteral("dzien1Działa"), QStringLiteral("-2147483630"));
            store.write(QStringLiteral("rodzaj"), QStringLiteral("Dźwięk zegarnika"));
            store.write(QStringLiteral("mp3wav"), QStringLiteral("/home/ola/Muzyka/\"Żółw\", ąę.mp3"));
            store.write(QStringLiteral("dzien2"), QString());
            store.commit();
            QCOMPARE(store.status(), QSettings::NoError);
        }
        QtSettingsStore store(QStringLiteral("KORVINEX"), QStringLiteral("Zegarnik"));
        QCOMPARE(store.read(QStringLiteral("dzien1Działa")), QStringLiteral("-2147483630"));
        QCOMPARE(store.read(QStringLiteral("rodzaj")), QStringLiteral("Dźwięk zegarnika"));
        QCOMPARE(store.read(QStringLiteral("mp3wav")),
                 QStringLiteral("/home/ola/Muzyka/\"Żółw\", ąę.mp3"));
        QCOMPARE(store.read(QStringLiteral("dzien2")), QString());

        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(file.readAll());
        QVERIFY(content.contains(QStringLiteral("[Zegarnik]")));
        // Values stay readable text in the file.
        QVERIFY2(content.contains(QStringLiteral("rodzaj=Dźwięk zegarnika")), qPrintable(content));
    }

    void aHandEditedCommaValueReadsAsItsText()
    {
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Zegarnik]\nmp3wav=/muzyka/a, b.mp3\n");
        file.close();
        QtSettingsStore store(QStringLiteral("KORVINEX"), QStringLiteral("Zegarnik"));
        QCOMPARE(store.read(QStringLiteral("mp3wav")), QStringLiteral("/muzyka/a, b.mp3"));
    }

    void commitReplacesTheFileInOneStep()
    {
        QtSettingsStore store(QStringLiteral("KORVINEX"), QStringLiteral("Zegarnik"));
        store.write(QStringLiteral("dzien1"), QStringLiteral("06:00:00"));
        store.commit();
        // A second name for the old file: an in-place rewrite would change it too.
        const QString oldLink = m_config.path() + QStringLiteral("/old.ini");
        QFile::remove(oldLink);
        QCOMPARE(::link(QFile::encodeName(iniPath()).constData(),
                        QFile::encodeName(oldLink).constData()),
                 0);
        store.write(QStringLiteral("dzien1"), QStringLiteral("07:00:00"));
        store.commit();
        QFile old(oldLink);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QVERIFY(old.readAll().contains("dzien1=06:00:00"));
        QFile current(iniPath());
        QVERIFY(current.open(QIODevice::ReadOnly));
        QVERIFY(current.readAll().contains("dzien1=07:00:00"));
    }

    void onlyOneCopyHoldsTheLock()
    {
        QTemporaryDir dir;
        const QString lock = dir.path() + QStringLiteral("/zegarnik.lock");
        auto first = std::make_unique<LockFileInstance>(lock);
        QVERIFY(first->claim());
        LockFileInstance second(lock);
        QVERIFY(!second.claim());
        first.reset();
        QVERIFY(second.claim());
    }

    void aLockLeftByAKilledCopyIsTakenOver()
    {
        QTemporaryDir dir;
        const QString lock = dir.path() + QStringLiteral("/zegarnik.lock");
        // A process that has ended leaves its number behind, as a killed copy would.
        QProcess gone;
        gone.start(QStringLiteral("true"));
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(pid) + "\nzegarnik\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
        file.close();
        LockFileInstance next(lock);
        QVERIFY(next.claim());
    }

    void aLockThatNamesNoOwner_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("heldByALiveCopy");
        // Qt's helper lock of a stale-lock removal, left by a copy killed during one.
        QTest::addColumn<bool>("removalLockLeft");
        QTest::addColumn<bool>("claimed");
        // A copy killed between creating its lock and writing its number into it.
        QTest::newRow("empty, left by a killed copy")
            << QByteArray() << 10 << false << false << true;
        QTest::newRow("garbage") << QByteArray("zegarnik\n\x01\n") << 10 << false << false << true;
        QTest::newRow("empty and young: a copy starting now")
            << QByteArray() << 0 << false << false << false;
        QTest::newRow("empty, but its owner lives") << QByteArray() << 10 << true << false << false;
        QTest::newRow("empty, with a helper lock left beside it")
            << QByteArray() << 10 << false << true << true;
    }
    void aLockThatNamesNoOwner()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        QFETCH(bool, heldByALiveCopy);
        QFETCH(bool, removalLockLeft);
        QFETCH(bool, claimed);
        QTemporaryDir dir;
        const QString lock = dir.path() + QStringLiteral("/zegarnik.lock");
        QFile file(lock);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(content);
        file.flush();
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                 QFileDevice::FileModificationTime));
        if (removalLockLeft) {
            QFile removal(lock + QStringLiteral(".rmlock"));
            QVERIFY(removal.open(QIODevice::WriteOnly));
            QVERIFY(removal.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                        QFileDevice::FileModificationTime));
        }
        // A live copy holds a file lock on its lock file for as long as it runs.
        if (heldByALiveCopy)
            QCOMPARE(::flock(file.handle(), LOCK_EX | LOCK_NB), 0);
        LockFileInstance instance(lock);
        QCOMPARE(instance.claim(), claimed);
    }

    void aFolderInPlaceOfTheLockDoesNotStopTheProgram()
    {
        QTemporaryDir dir;
        const QString lock = dir.path() + QStringLiteral("/zegarnik.lock");
        QVERIFY(QDir().mkdir(lock));
        LockFileInstance instance(lock);
        QVERIFY(instance.claim());
        QVERIFY(QFileInfo(lock).isDir());
    }
};

QTEST_GUILESS_MAIN(TestStoreAndInstanceReal)
#include "tst_store_and_instance_real.moc"
