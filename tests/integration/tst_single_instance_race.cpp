#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Two copies of the real program started at the same instant, a hundred times over: exactly one
// keeps running each time, whether the lock is fresh or left by a copy that was killed.
class TestSingleInstanceRace final : public QObject
{
    Q_OBJECT

    // nobody: an ordinary user as far as the lock goes, and one that no file here belongs to.
    static constexpr uid_t kUser = 65534;

    QTemporaryDir m_home;

    QString lockFile() const { return m_home.filePath(QStringLiteral("run/zegarnik.lock")); }

    void prepare(QProcess& copy) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        copy.setProcessEnvironment(env);
        copy.setProgram(QStringLiteral(ZEGARNIK_PROGRAM));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        const QString run = m_home.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(run));
        QVERIFY(QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void exactlyOneOfTwoKeepsRunning()
    {
        for (int round = 0; round < 100; ++round) {
            // Every third round starts clean, as after an orderly exit; the others find the lock
            // of the copy killed in the round before.
            if (round % 3 == 0)
                QFile::remove(lockFile());
            QProcess first;
            QProcess second;
            prepare(first);
            prepare(second);
            first.start();
            second.start();
            QVERIFY(first.waitForStarted());
            QVERIFY(second.waitForStarted());

            QTRY_VERIFY2_WITH_TIMEOUT(
                first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning,
                qPrintable(QStringLiteral("round %1: both keep running").arg(round)), 20000);
            QProcess& ended = first.state() == QProcess::NotRunning ? first : second;
            QProcess& running = &ended == &first ? second : first;
            QVERIFY2(running.state() == QProcess::Running,
                     qPrintable(QStringLiteral("round %1: neither keeps running").arg(round)));
            QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
            QCOMPARE(ended.exitCode(), 0);
            // The lock names the copy that runs, once it has written its number: the other may
            // end between the winner's lock and that write.
            const auto holder = [this] {
                QFile lock(lockFile());
                return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : -1;
            };
            QTRY_COMPARE_WITH_TIMEOUT(holder(), running.processId(), 5000);

            // Ended at once, as a shutdown or the task manager does: the lock stays behind.
            ::kill(pid_t(running.processId()), round % 2 ? SIGTERM : SIGKILL);
            QVERIFY(running.waitForFinished(10000));
        }
    }

    // The second copy ends before it opens the user's settings: a settings file that nobody
    // writes into (a pipe) would keep a copy that reads it waiting for ever.
    void aSecondCopyEndsBeforeReadingTheSettings()
    {
        QFile::remove(lockFile());
        QProcess first;
        prepare(first);
        first.start();
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile(lockFile()).size() > 0, 20000);

        const QString config = m_home.filePath(QStringLiteral("config-second"));
        QVERIFY(QDir().mkpath(config));
        const QByteArray settings = QFile::encodeName(config + QStringLiteral("/KORVINEX.ini"));
        QCOMPARE(::mkfifo(settings.constData(), 0600), 0);
        QProcess second;
        prepare(second);
        QProcessEnvironment env = second.processEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        second.setProcessEnvironment(env);
        second.start();
        QVERIFY(second.waitForStarted());
        const bool ended = second.waitForFinished(20000);
        // A reader still waiting on the pipe lets a writer in; nobody else does.
        const int writer = ::open(settings.constData(), O_WRONLY | O_NONBLOCK);
        const bool readerWaits = writer >= 0;
        if (writer >= 0)
            ::close(writer);
        second.kill();
        second.waitForFinished();
        first.kill();
        first.waitForFinished();
        QVERIFY2(ended, "the second copy is still running");
        QVERIFY(!readerWaits);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
    }

    // With XDG_RUNTIME_DIR unset and Qt's fallback runtime folder made first by another account,
    // a copy started as an ordinary user still stops the next one.
    void withoutARuntimeFolderTheSecondCopyEnds()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to start the copies as an account of their own");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(root.path(), open));
        const QString tmp = root.filePath(QStringLiteral("tmp"));
        const QString home = root.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(tmp));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/config")));
        QCOMPARE(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
        for (const QString& path : {home, home + QStringLiteral("/config")})
            QCOMPARE(::chown(QFile::encodeName(path).constData(), kUser, kUser), 0);
        // Made by root, so owned by another account than the copies'.
        QVERIFY(QDir().mkdir(tmp + QStringLiteral("/runtime-nobody")));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), tmp);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        const auto startAsUser = [&](QProcess& copy) {
            copy.setProcessEnvironment(env);
            copy.start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=%1").arg(kUser),
                        QStringLiteral("--regid=%1").arg(kUser), QStringLiteral("--clear-groups"),
                        QStringLiteral("--"), QStringLiteral(ZEGARNIK_PROGRAM)});
            return copy.waitForStarted();
        };
        QProcess first;
        QVERIFY(startAsUser(first));
        // The first copy's settings are saved after it holds the lock.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home + QStringLiteral("/config/KORVINEX.ini")),
                                 20000);
        QProcess second;
        QVERIFY(startAsUser(second));
        const bool ended = second.waitForFinished(10000);
        second.kill();
        second.waitForFinished();
        const bool firstRuns = first.state() == QProcess::Running;
        first.kill();
        first.waitForFinished();
        QVERIFY2(ended, "two copies run");
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(firstRuns);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstanceRace)
#include "tst_single_instance_race.moc"
