#include "core/settingskeys.h"
#include "support/testseed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

namespace {

// The name a save's temporary file gets: the file's name and six random letters.
const QRegularExpression kTemporaryName(QStringLiteral("^KORVINEX\\.ini\\.[A-Za-z]{6}$"));

// The settings file as the writer saves it: the section, then the seventeen keys, each holding
// the same version. Gives the version, or nothing for a file that is anything else: empty, cut
// short, or a mix of two saves.
std::optional<qint64> versionOf(const QByteArray& content)
{
    const QList<QByteArray> lines = content.split('\n');
    // A complete file ends with a line break, which leaves an empty last piece.
    if (lines.size() < 2 || !lines.last().isEmpty() || lines.first() != "[Zegarnik]")
        return std::nullopt;
    static const QRegularExpression line(QStringLiteral("^([^=]+)=v([0-9]+)(/p+)?$"));
    std::optional<qint64> version;
    QStringList keys;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const auto match = line.match(QString::fromUtf8(lines.at(i)));
        if (!match.hasMatch())
            return std::nullopt;
        const qint64 v = match.captured(2).toLongLong();
        if (version && *version != v)
            return std::nullopt;
        version = v;
        // The padding of the sound file must be whole.
        if (!match.captured(3).isEmpty() && match.captured(3).size() != 1 + 256 * 1024)
            return std::nullopt;
        keys << match.captured(1).replace(QStringLiteral("%U0142"), QStringLiteral("ł"));
    }
    keys.sort();
    QStringList expected = core::keys::all();
    expected.sort();
    if (keys != expected)
        return std::nullopt;
    return version;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The program killed (SIGKILL, as by the task manager or a power cut of the process) while it
// saves: the settings file is always one whole save, the one before or the one being made.
class TestKilledWrites final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    QString m_writer;

    QString settingsFile() const { return m_config.filePath(QStringLiteral("KORVINEX.ini")); }

    void prepare(QProcess& writer, const QStringList& arguments = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        writer.setProcessEnvironment(env);
        writer.setProgram(m_writer);
        writer.setArguments(arguments);
    }

    struct Report
    {
        qint64 saved; // the last version the writer said it saved
        bool midSave; // it was killed after beginning a save, before saying it was done
    };
    static Report reportOf(QProcess& writer, qint64 previous)
    {
        Report report{previous, false};
        const QList<QByteArray> lines = writer.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("saving ")) {
                report.midSave = true;
            } else if (line.startsWith("saved ")) {
                report.saved = line.mid(6).toLongLong();
                report.midSave = false;
            }
        }
        return report;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        m_writer =
            QCoreApplication::applicationDirPath() + QStringLiteral("/zegarnik_settings_writer");
        QVERIFY(QFileInfo(m_writer).isExecutable());
    }

    void killedWhileSaving()
    {
        const auto seed = testsupport::testSeed();
        QVERIFY(seed);
        // The kill moments replay from the seed; where they land in a save also depends on the
        // machine's pace.
        QRandomGenerator random(*seed);
        qint64 reported = 0;
        qint64 onDisk = 0;
        int killedMidSave = 0;
        for (int round = 0; round < 250; ++round) {
            QProcess writer;
            prepare(writer);
            QSignalSpy finished(&writer, &QProcess::finished);
            writer.start();
            QVERIFY(writer.waitForStarted());
            // A moment anywhere from the start-up to the third save.
            QTimer::singleShot(random.bounded(90), &writer, &QProcess::kill);
            QVERIFY(finished.wait(20000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            // Each writer goes on from the version it finds on disk.
            const Report report = reportOf(writer, std::max(reported, onDisk));
            reported = report.saved;
            killedMidSave += report.midSave;

            const QByteArray content = contentOf(settingsFile());
            if (reported == 0 && content.isEmpty() && !QFileInfo::exists(settingsFile()))
                continue; // killed before the very first save
            const auto version = versionOf(content);
            QVERIFY2(version,
                     qPrintable(QStringLiteral("round %1 (seed %2): a broken file of %3 bytes")
                                    .arg(round)
                                    .arg(*seed)
                                    .arg(content.size())));
            // The last save it reported, or the one it finished without reporting.
            QVERIFY2(
                *version == reported || *version == reported + 1,
                qPrintable(QStringLiteral("round %1 (seed %2): version %3 on disk, %4 reported")
                               .arg(round)
                               .arg(*seed)
                               .arg(*version)
                               .arg(reported)));
            QVERIFY(*version >= onDisk);
            onDisk = *version;
        }
        // The kills did land inside saves, not only before the first one.
        QVERIFY2(killedMidSave > 0, "no kill landed inside a save");
        qInfo("%d of the kills landed inside a save; %lld versions saved", killedMidSave, onDisk);

        // A clean save after all that: the file is whole, and no lock stays in the folder.
        QProcess writer;
        prepare(writer, {QStringLiteral("--once")});
        writer.start();
        QVERIFY(writer.waitForFinished(20000));
        QCOMPARE(writer.exitCode(), 0);
        QCOMPARE(versionOf(contentOf(settingsFile())), std::optional<qint64>(onDisk + 1));
        const QStringList left =
            QDir(m_config.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        // A kill in the instant between linking a finished save under a temporary name and
        // renaming it over the file leaves that copy behind (as does one during the empty probe
        // for a writable folder before the very first save): never a part of a save.
        for (const QString& name : left) {
            if (name == QLatin1String("KORVINEX.ini"))
                continue;
            QVERIFY2(kTemporaryName.match(name).hasMatch(), qPrintable(name));
            const QByteArray copy = contentOf(m_config.filePath(name));
            const auto version = versionOf(copy);
            QVERIFY2(copy.isEmpty() || (version && *version <= onDisk), qPrintable(name));
        }
    }

    // What a killed save can leave beside the file. The next save must go through at once: it
    // runs on the user interface thread, at start-up even before the window shows.
    void leftoversOfAKilledSave_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QTest::addColumn<bool>("removalLock");
        QTest::newRow("empty lock") << QByteArray() << false;
        QTest::newRow("lock of a dead process") << QByteArray("999999\nzegarnik\n") << false;
        QTest::newRow("empty lock and removal lock") << QByteArray() << true;
    }
    void leftoversOfAKilledSave()
    {
        QFETCH(QByteArray, lock);
        QFETCH(bool, removalLock);
        QTemporaryDir config;
        QFile file(config.filePath(QStringLiteral("KORVINEX.ini.lock")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lock);
        file.close();
        if (removalLock) {
            QFile removal(config.filePath(QStringLiteral("KORVINEX.ini.lock.rmlock")));
            QVERIFY(removal.open(QIODevice::WriteOnly));
        }

        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        writer.setProcessEnvironment(env);
        writer.start(m_writer, {QStringLiteral("--once")});
        // Well within the 30 s after which Qt would call such a lock stale by its age.
        const bool saved = writer.waitForFinished(10000);
        if (!saved)
            writer.kill();
        QVERIFY2(saved, "the save waited for a lock nobody holds");
        QCOMPARE(versionOf(contentOf(config.filePath(QStringLiteral("KORVINEX.ini")))),
                 std::optional<qint64>(1));
        const QStringList left =
            QDir(config.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        QVERIFY2(left == QStringList{QStringLiteral("KORVINEX.ini")},
                 qPrintable(left.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestKilledWrites)
#include "tst_killed_writes.moc"
