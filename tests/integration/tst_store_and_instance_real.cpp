/*
 * Integration tests that drive the real settings store and the real single-instance lock against
 * real files. initTestCase points XDG_CONFIG_HOME at a temporary folder. After that, every
 * QtSettingsStore built with the same two names works on one ini file in that folder. The settings
 * tests share this file and run in order, each writing or hand-editing keys in it. Most lock tests
 * make their own temporary folder and a RuntimeLockInstance on a path inside it. The last test
 * lets the instance choose its own path, having changed environment variables that a scope guard
 * puts back.
 */
#include "platform/settings/qtsettingsstore.h"
#include "platform/system/runtimelockinstance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

// The real settings file and the real single-instance lock.
class TestStoreAndInstanceReal final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

    // The path the first test expects the store to report; later tests open it directly to inspect
    // or hand-edit the file.
    QString iniPath() const { return m_config.path() + QStringLiteral("/KORVINEX.ini"); }

    // The number of a process that has ended, as a killed copy's is.
    static qint64 finishedProcessId()
    {
        QProcess gone;
        gone.start(QStringLiteral("true"));
        gone.waitForStarted();
        // Read before waitForFinished, because QProcess reports 0 as the process id once the
        // process has ended.
        const qint64 pid = gone.processId();
        gone.waitForFinished();
        return pid;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without a valid folder the variable below would name a location that does not exist.
        QVERIFY(m_config.isValid());
        // Before the first QSettings: it reads the location once.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void polishKeysAndValuesSurviveARestart()
    {
        {
            // Built in an inner block so this store is destroyed before the next one is built,
            // which is what makes this a restart.
            QtSettingsStore store(QStringLiteral("KORVINEX"), QStringLiteral("Zegarnik"));
            QCOMPARE(store.fileName(), iniPath());
            // A key never written reads as an empty string.
            QCOMPARE(store.read(QStringLiteral("dzien1")), QString());
            store.write(QStringLiteral("dzien1Działa"), QStringLiteral("-2147483630"));
            store.write(QStringLiteral("rodzaj"), QStringLiteral("Dźwięk zegarnika"));
            store.write(QStringLiteral("mp3wav"),
                        QStringLiteral("/home/ola/Muzyka/\"Żółw\", ąę.mp3"));
            // An empty value must read back as an empty string after the restart.
            store.write(QStringLiteral("dzien2"), QString());
            store.commit();
            // Waits up to 10 s for the worker to write the file; true means the writes reached it.
            QVERIFY(store.finish(QDeadlineTimer(10000)));
            QCOMPARE(store.status(), QSettings::NoError);
        }
        QtSettingsStore store(QStringLiteral("KORVINEX"), QStringLiteral("Zegarnik"));
        QCOMPARE(store.read(QStringLiteral("dzien1Działa")), QStringLiteral("-2147483630"));
        QCOMPARE(store.read(QStringLiteral("rodzaj")), QStringLiteral("Dźwięk zegarnika"));
        QCOMPARE(store.read(QStringLiteral("mp3wav")),
                 QStringLiteral("/home/ola/Muzyka/\"Żółw\", ąę.mp3"));
        QCOMPARE(store.read(QStringLiteral("dzien2")), QString());

        // Reads the raw bytes, so the check does not depend on the store's own reading.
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
        // The comma is unquoted, and QSettings's ini format reads an unquoted comma as a list
        // separator. The store must still return the whole text as written.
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
        QVERIFY(store.finish(QDeadlineTimer(10000)));
        // A second name for the old file: an in-place rewrite would change it too.
        const QString oldLink = m_config.path() + QStringLiteral("/old.ini");
        // link() fails when the new name already exists, so any earlier one is removed first.
        QFile::remove(oldLink);
        // A hard link makes both names share one inode. If the file were rewritten in place,
        // old.ini would show 07:00:00. Writing a new file and renaming it over the old one leaves
        // old.ini with 06:00:00.
        QCOMPARE(::link(QFile::encodeName(iniPath()).constData(),
                        QFile::encodeName(oldLink).constData()),
                 0);
        store.write(QStringLiteral("dzien1"), QStringLiteral("07:00:00"));
        store.commit();
        QVERIFY(store.finish(QDeadlineTimer(10000)));
        QFile old(oldLink);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QVERIFY(old.readAll().contains("dzien1=06:00:00"));
        QFile current(iniPath());
        QVERIFY(current.open(QIODevice::ReadOnly));
        QVERIFY(current.readAll().contains("dzien1=07:00:00"));
    }

    // A hand edit of the file made while the program runs shows at its next read: the window's
    // reads, answered later, and the start's.
    void aHandEditShowsAtTheNextRead()
    {
        QtSettingsStore store(QStringLiteral("KORVINEX"), QStringLiteral("Zegarnik"));
        store.write(QStringLiteral("mp3wav"), QStringLiteral("/a.mp3"));
        store.commit();
        QVERIFY(store.finish(QDeadlineTimer(10000)));
        QCOMPARE(store.read(QStringLiteral("mp3wav")), QStringLiteral("/a.mp3"));

        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The literal is split after \xc5\x82 because a C++ hex escape takes every hex digit that
        // follows, and the next letter, 'e', is one.
        file.write("[Zegarnik]\nmp3wav=/muzyka/budzik na poniedzia\xc5\x82"
                   "ek.wav\n");
        file.close();
        QObject context;
        QString answer;
        // The answer arrives later through the callback on context. QTRY_COMPARE runs the event
        // loop until it comes.
        store.readLater({QStringLiteral("mp3wav")}, &context,
                        [&answer](const core::SettingsStore::Values& values) {
                            answer = values.value(QStringLiteral("mp3wav"));
                        });
        QTRY_COMPARE(answer, QStringLiteral("/muzyka/budzik na poniedziałek.wav"));
        // A direct read after the edit must also see the new text.
        QCOMPARE(store.read(QStringLiteral("mp3wav")),
                 QStringLiteral("/muzyka/budzik na poniedziałek.wav"));
    }

    // Another holder of the file's lock, which QSettings waits for without limit, stops only the
    // store's worker: the caller writes, asks and goes on; finish tells of the stuck worker, and
    // everything goes through once the lock is free. The commit's removal of leftover locks
    // leaves a held lock alone.
    void aHeldLockStopsOnlyTheWorker()
    {
        QtSettingsStore store(QStringLiteral("KORVINEX"), QStringLiteral("Zegarnik"));
        // Takes the lock file next to the ini file before the store writes, so the store's worker
        // blocks on it.
        QLockFile holder(iniPath() + QStringLiteral(".lock"));
        QVERIFY(holder.lock());
        store.write(QStringLiteral("widok"), QStringLiteral("2"));
        store.commit();
        QObject context;
        QString answer;
        store.readLater({QStringLiteral("widok")}, &context,
                        [&answer](const core::SettingsStore::Values& values) {
                            answer = values.value(QStringLiteral("widok"));
                        });
        // The 500 ms deadline runs out while the worker waits, so finish reports it as not done.
        QVERIFY(!store.finish(QDeadlineTimer(500)));
        // Delivers any queued answer; none should exist while the worker cannot read.
        QCoreApplication::processEvents();
        QCOMPARE(answer, QString());
        // The commit's removal of leftover locks must not have taken this lock away.
        QVERIFY(holder.isLocked());

        holder.unlock();
        // Once the lock is free, the queued write and read go through within the 30 s bound.
        QVERIFY(store.finish(QDeadlineTimer(30000)));
        QCOMPARE(store.status(), QSettings::NoError);
        QTRY_COMPARE(answer, QStringLiteral("2"));
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("widok=2"));
    }

    void onlyOneCopyHoldsTheLock()
    {
        QTemporaryDir dir;
        const QString lock = dir.path() + QStringLiteral("/zegarnik.lock");
        // Held by pointer so the first copy can be destroyed partway through, which releases its
        // lock.
        auto first = std::make_unique<RuntimeLockInstance>(lock);
        QVERIFY(first->claim());
        RuntimeLockInstance second(lock);
        QVERIFY(!second.claim());
        // Asking again neither waits nor changes the answer while the first copy runs.
        QVERIFY(!second.claim());
        first.reset();
        QVERIFY(second.claim());
    }

    void onlyALiveHolderKeepsALockFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("heldByALiveCopy");
        QTest::addColumn<bool>("claimed");
        // The number of a process that is no longer running, followed by a name line, as a killed
        // copy might leave behind.
        const QByteArray deadCopy = QByteArray::number(finishedProcessId()) + "\nzegarnik\n";
        QTest::newRow("left by a killed copy") << deadCopy << 10 << false << true;
        // A copy killed between creating its lock and writing its number into it.
        QTest::newRow("empty, left by a killed copy") << QByteArray() << 10 << false << true;
        // An age of 0 shows that a fresh, empty file is also taken over when no process holds a
        // lock on it.
        QTest::newRow("empty and just made") << QByteArray() << 0 << false << true;
        QTest::newRow("garbage") << QByteArray("zegarnik\n\x01\n") << 10 << false << true;
        // The same content as the first row, but with the flock held, so the claim must fail.
        QTest::newRow("a live copy's") << deadCopy << 10 << true << false;
        QTest::newRow("empty, but its owner lives") << QByteArray() << 10 << true << false;
    }
    void onlyALiveHolderKeepsALockFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        QFETCH(bool, heldByALiveCopy);
        QFETCH(bool, claimed);
        QTemporaryDir dir;
        const QString lock = dir.path() + QStringLiteral("/zegarnik.lock");
        QFile file(lock);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(content);
        file.flush();
        // Backdates the file's modification time by ageSeconds.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                 QFileDevice::FileModificationTime));
        // A live copy holds a file lock on its lock file for as long as it runs.
        if (heldByALiveCopy)
            QCOMPARE(::flock(file.handle(), LOCK_EX | LOCK_NB), 0);
        RuntimeLockInstance instance(lock);
        QCOMPARE(instance.claim(), claimed);
        if (claimed) {
            QFile again(lock);
            QVERIFY(again.open(QIODevice::ReadOnly));
            // After a successful claim, the file holds only this process's number and a line
            // break; the earlier content is gone.
            QCOMPARE(again.readAll(),
                     QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        }
    }

    void aProgramStartedByTheHolderDoesNotKeepTheLock()
    {
        QTemporaryDir dir;
        const QString lock = dir.path() + QStringLiteral("/zegarnik.lock");
        auto holder = std::make_unique<RuntimeLockInstance>(lock);
        QVERIFY(holder->claim());
        // As a browser opened from the tray menu is: forked and executed, outliving the copy.
        FILE* child = ::popen("sleep 30 >/dev/null & echo $!", "r");
        QVERIFY(child);
        // 32 bytes hold any process id with its line break.
        char line[32] = {};
        const bool read = std::fgets(line, sizeof line, child) != nullptr;
        ::pclose(child);
        QVERIFY(read);
        const pid_t sleeper = pid_t(QByteArray(line).trimmed().toInt());
        QVERIFY(sleeper > 0);
        holder.reset();
        RuntimeLockInstance next(lock);
        const bool claimed = next.claim();
        ::kill(sleeper, SIGKILL);
        QVERIFY(claimed);
    }

    void aFolderInPlaceOfTheLockDoesNotStopTheProgram()
    {
        QTemporaryDir dir;
        const QString lock = dir.path() + QStringLiteral("/zegarnik.lock");
        // A folder takes the lock's name. The claim must still succeed, and the folder must be
        // left in place.
        QVERIFY(QDir().mkdir(lock));
        RuntimeLockInstance instance(lock);
        QVERIFY(instance.claim());
        QVERIFY(QFileInfo(lock).isDir());
    }

    // Without XDG_RUNTIME_DIR Qt falls back to <temp>/runtime-<user>, and gives no runtime folder
    // at all when that name is taken: made first by another account, or not a folder.
    void withoutARuntimeFolderTheLockLiesInTheCache_data()
    {
        QTest::addColumn<bool>("byAnotherAccount");
        QTest::newRow("runtime folder made by another account") << true;
        QTest::newRow("a file in place of the runtime folder") << false;
    }
    void withoutARuntimeFolderTheLockLiesInTheCache()
    {
        QFETCH(bool, byAnotherAccount);
        // Changing a folder's owner to another account's ids needs root.
        if (byAnotherAccount && ::geteuid() != 0)
            QSKIP("needs root to make a folder owned by another account");
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const passwd* user = ::getpwuid(::geteuid());
        QVERIFY(user);
        const QString taken =
            temp.filePath(QStringLiteral("runtime-") + QFile::decodeName(user->pw_name));
        if (byAnotherAccount) {
            QVERIFY(QDir().mkdir(taken));
            QCOMPARE(::chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
        } else {
            QFile file(taken);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmp = qgetenv("TMPDIR");
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        // A null value means the variable was unset and is unset again. This keeps it apart from a
        // variable that was set to an empty value.
        const auto restore = qScopeGuard([&] {
            const auto put = [](const char* name, const QByteArray& value) {
                if (value.isNull())
                    qunsetenv(name);
                else
                    qputenv(name, value);
            };
            put("XDG_RUNTIME_DIR", runtime);
            put("TMPDIR", tmp);
            put("XDG_CACHE_HOME", cache);
        });
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        // Not made yet, as in a new account.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(temp.filePath(QStringLiteral("cache"))));
        // Checks the precondition: with this folder layout, Qt gives no runtime location.
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), QString());

        // A home shared over the network: a copy on another machine holds its own lock there.
        const QString elsewhere = temp.filePath(QStringLiteral("cache/zegarnik-elsewhere.lock"));
        QVERIFY(QDir().mkpath(temp.filePath(QStringLiteral("cache"))));
        QFile other(elsewhere);
        QVERIFY(other.open(QIODevice::ReadWrite));
        // Holds a lock on another machine's file. A claim that ignored the host name in the file
        // name would collide with this one or fail on it.
        QCOMPARE(::flock(other.handle(), LOCK_EX | LOCK_NB), 0);

        // Built with no path, so the instance chooses the location itself.
        RuntimeLockInstance first;
        QVERIFY(first.claim());
        // The expected file, in the cache folder and named after this machine's host name.
        QFile lock(temp.filePath(
            QStringLiteral("cache/zegarnik-%1.lock").arg(QSysInfo::machineHostName())));
        QVERIFY2(lock.open(QIODevice::ReadOnly), qPrintable(lock.fileName()));
        QCOMPARE(lock.readAll(), QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        RuntimeLockInstance second;
        // Fails because the first instance still holds the lock.
        QVERIFY(!second.claim());
    }
};

// Makes a QCoreApplication with no GUI; the event loop that processEvents and QTRY_COMPARE run
// needs it.
QTEST_GUILESS_MAIN(TestStoreAndInstanceReal)
#include "tst_store_and_instance_real.moc"
