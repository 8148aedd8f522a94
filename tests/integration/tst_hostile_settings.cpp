/*
 * Starts a separate probe program on a prepared settings folder, offscreen, and reads the window
 * it reports as JSON on its standard output. Each case lays out KORVINEX.ini first: a file from
 * the damaged corpus, one with ten-megabyte values, or an odd place such as a link, a directory or
 * a file without permissions. Then verifySane checks the window, isFirstRunState tells a restored
 * schedule from a first run, verifySavedFile checks what the save left, and a second start must
 * show the same window and leave the same bytes. Run as root, the cases that depend on file
 * permissions start the probe as user 65534 through setpriv, after handing that user the files.
 */
#include "core/appversion.h"
#include "core/dayslot.h"
#include "core/settingskeys.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// File permissions only count for a user other than root: such cases run the window as nobody.
constexpr uid_t kOtherUser = 65534;
// The group of that same user, given with it to chown and setpriv.
constexpr gid_t kOtherGroup = 65534;

// Every start must show exactly this title, its time part included.
const QString kTitle = QStringLiteral("12:00:00 - Zegarnik " ZEGARNIK_VERSION " by KORVINEX");

// ran is true only on a normal exit with code 0; window stays empty when the output is not a JSON
// object; errors holds the probe's standard error.
struct Shown
{
    bool ran = false;
    QJsonObject window;
    QString errors;
};

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one read alike.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// False when the file cannot be opened for writing or fewer bytes than given were written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A settings file as the program writes it: every day set, Sunday off, the built-in sound, the
// schedule shown.
QByteArray storedSettings()
{
    // Keys spell ł as %U0142, the escape QSettings writes in ini keys, so they read back as
    // dzien1Działa and the like.
    return "[Zegarnik]\n"
           "dzien1=06:30:00\ndzien1Dzia%U0142a=-2147483630\n"
           "dzien2=07:00:00\ndzien2Dzia%U0142a=-2147483630\n"
           "dzien3=07:15:30\ndzien3Dzia%U0142a=-2147483630\n"
           "dzien4=00:00:00\ndzien4Dzia%U0142a=-2147483630\n"
           "dzien5=23:59:59\ndzien5Dzia%U0142a=-2147483630\n"
           "dzien6=09:00:00\ndzien6Dzia%U0142a=-2147483630\n"
           "dzien7=gg:mm:ss\ndzien7Dzia%U0142a=255\n"
           "rodzaj=D\xC5\xBAwi\xC4\x99k zegarnika\nmp3wav=\nwidok=1\n";
}

// What the window shows, as the store holds it.
QMap<QString, QString> stateOf(const QJsonObject& window)
{
    // Keys come from core::keys, so the map compares directly with a saved file; a day missing
    // from the JSON gives empty strings.
    QMap<QString, QString> state;
    const QJsonArray days = window.value(QStringLiteral("days")).toArray();
    for (int day = 1; day <= core::kDaysPerWeek; ++day) {
        const QJsonObject slot = days.at(day - 1).toObject();
        state.insert(core::keys::wakeTime(day), slot.value(QStringLiteral("time")).toString());
        state.insert(core::keys::daySwitch(day), slot.value(QStringLiteral("switch")).toString());
    }
    state.insert(core::keys::kKind, window.value(QStringLiteral("kind")).toString());
    state.insert(core::keys::kSoundFile, window.value(QStringLiteral("path")).toString());
    // The view is written as a number, so a missing one reads as "0".
    state.insert(core::keys::kView, QString::number(window.value(QStringLiteral("view")).toInt()));
    return state;
}

// True only when every day holds the placeholder time switched on, and kind, file and view are
// empty, empty and "0".
bool isFirstRunState(const QMap<QString, QString>& state)
{
    for (int day = 1; day <= core::kDaysPerWeek; ++day) {
        if (state.value(core::keys::wakeTime(day)) != core::kWakeTimePlaceholder ||
            state.value(core::keys::daySwitch(day)) != QString::number(core::kSwitchOn))
            return false;
    }
    return state.value(core::keys::kKind).isEmpty() &&
           state.value(core::keys::kSoundFile).isEmpty() &&
           state.value(core::keys::kView) == QLatin1String("0");
}

} // namespace

// Settings files damaged by hand, by a crash or by the file system: the program starts on each,
// shows a sane window, never crashes, and its save leaves a file it reads back the same.
class TestHostileSettings final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // A copy of the probe inside m_root, where the other user can reach and run it.
    QString m_probe;
    // Set only when running as root; given as the other user's XDG_RUNTIME_DIR.
    QString m_runtimeOfOther;
    // Decides once whether the as-other-user cases really change user; without root the probe runs
    // as the current user, where permissions already count.
    bool m_isRoot = ::geteuid() == 0;

    // chown succeeds only for root, so it is called only when m_isRoot is set.
    static bool ownByOtherUser(const QString& path)
    {
        return ::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherGroup) == 0;
    }

    // Starts the window on the settings of configHome and reports what it shows.
    Shown start(const QString& configHome, bool asOtherUser = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // HOME points into the temporary tree, so nothing from the real home is read.
        env.insert(QStringLiteral("HOME"), m_root.path());
        QProcess process;
        if (asOtherUser && m_isRoot) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeOfOther);
            process.setProcessEnvironment(env);
            // setpriv sets both real and effective user and group and drops the supplementary
            // groups before starting the probe.
            process.start(QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=%1").arg(kOtherUser),
                           QStringLiteral("--regid=%1").arg(kOtherGroup),
                           QStringLiteral("--clear-groups"), QStringLiteral("--"), m_probe});
        } else {
            process.setProcessEnvironment(env);
            process.start(m_probe);
        }
        // A run longer than 60 s is killed, which leaves a crashed exit status and so ran false.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        Shown shown;
        shown.errors = QString::fromLocal8Bit(process.readAllStandardError());
        shown.ran = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        // Output that is not JSON gives an empty object, so the checks on its fields fail rather
        // than crash.
        shown.window = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        return shown;
    }

    // Every check a started window must pass, whatever the file held.
    static void verifySane(const Shown& shown)
    {
        // Only the last 2000 characters of standard error go into the message.
        QVERIFY2(shown.ran, qPrintable(QStringLiteral("the program crashed or hung: ") +
                                       shown.errors.right(2000)));
        const QJsonObject& window = shown.window;
        QVERIFY(window.value(QStringLiteral("loaded")).toBool());
        QVERIFY(window.value(QStringLiteral("visible")).toBool());
        QCOMPARE(window.value(QStringLiteral("title")).toString(), kTitle);
        const QMap<QString, QString> state = stateOf(window);
        for (int day = 1; day <= core::kDaysPerWeek; ++day) {
            const QString time = state.value(core::keys::wakeTime(day));
            // Every day's time must fit the box and be either the placeholder or a valid wake
            // time.
            QVERIFY2(time.size() <= core::kWakeTimeMaxLength, qPrintable(time));
            QVERIFY2(time == core::kWakeTimePlaceholder || core::isValidWakeTime(time),
                     qPrintable(time));
            bool number = false;
            // The switch must be stored as an integer in text; its value is not checked.
            state.value(core::keys::daySwitch(day)).toInt(&number);
            QVERIFY(number);
        }
        const QString kind = state.value(core::keys::kKind);
        QVERIFY2(kind.isEmpty() || kind == QStringLiteral("Plik MP3/WAV/MID") ||
                     kind == QStringLiteral("Dźwięk zegarnika"),
                 qPrintable(kind));
        const int view = window.value(QStringLiteral("view")).toInt();
        // Only views 0, 1 and 2 may reach the window, whatever the file held.
        QVERIFY(view >= 0 && view <= 2);
        // The view box decides which frame is seen; the grayed box changes neither.
        if (view == 1) {
            QVERIFY(window.value(QStringLiteral("scheduleShown")).toBool());
            QVERIFY(!window.value(QStringLiteral("recommendationsShown")).toBool());
        } else {
            QVERIFY(window.value(QStringLiteral("recommendationsShown")).toBool());
        }
    }

    // The file a save left: a settings file that reads without an error and holds exactly what
    // the window shows.
    static void verifySavedFile(const QString& file, const QMap<QString, QString>& state)
    {
        // Checks that a regular file is there before QSettings reads it, so an absent file is
        // reported as absent.
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
        QSettings saved(file, QSettings::IniFormat);
        saved.allKeys(); // parses every section
        // Read after allKeys, which forces the whole file to be parsed.
        QCOMPARE(saved.status(), QSettings::NoError);
        saved.beginGroup(QStringLiteral("Zegarnik"));
        // Every shown value must be saved, but the file may hold more, such as the unknown key
        // tenMegabyteValues keeps.
        for (auto it = state.cbegin(); it != state.cend(); ++it) {
            QVERIFY2(saved.contains(it.key()), qPrintable(it.key()));
            QCOMPARE(saved.value(it.key()).toString(), it.value());
        }
    }

    // The next start shows the same window and saves the same bytes.
    void verifyNextStartAlike(const QString& configHome, const QJsonObject& window)
    {
        const QString file = configHome + QStringLiteral("/KORVINEX.ini");
        // The saved bytes are read before the second start, which saves again over them.
        const QByteArray saved = contentOf(file);
        const Shown again = start(configHome);
        verifySane(again);
        // A failed check inside verifySane returns only from it, so the failure is looked up here
        // before comparing further.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(stateOf(again.window), stateOf(window));
        // Byte for byte: a save of a file this program wrote must change nothing.
        QVERIFY(contentOf(file) == saved);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Reachable by the other user, wherever the build tree lies.
        QVERIFY(QFile::setPermissions(m_root.path(), QFile::Permissions(0x7755)));
        m_probe = m_root.filePath(QStringLiteral("zegarnik_settings_probe"));
        // The probe is built beside this test and copied out, since the build tree may lie where
        // the other user cannot reach.
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() +
                                QStringLiteral("/zegarnik_settings_probe"),
                            m_probe));
        QVERIFY(QFile::setPermissions(m_probe, QFile::Permissions(0x7755)));
        if (m_isRoot) {
            // Owned by the other user with access for the owner only, as a runtime directory is
            // expected to be.
            m_runtimeOfOther = m_root.filePath(QStringLiteral("run-nobody"));
            QVERIFY(QDir().mkpath(m_runtimeOfOther));
            QVERIFY(ownByOtherUser(m_runtimeOfOther));
            QVERIFY(QFile::setPermissions(m_runtimeOfOther, QFile::Permissions(0x7700)));
        }
    }

    void damagedFile_data()
    {
        QTest::addColumn<QString>("file");
        // False: the program finds no schedule and starts as on a first run.
        QTest::addColumn<bool>("restored");
        // Values the save must hold, in the program's own section.
        QTest::addColumn<QStringList>("saved");

        // Each row's tag is its corpus file name.
        const auto row = [](const char* file, bool restored, const QStringList& saved = {}) {
            QTest::newRow(file) << QString::fromLatin1(file) << restored << saved;
        };
        // The switch value storedSettings gives every enabled day.
        const QString on = QStringLiteral("-2147483630");
        // These rows leave no schedule to read, so the window starts as on a first run.
        row("binary-garbage", false);
        row("empty", false);
        row("blank-lines-only", false);
        row("utf16-with-bom", false);
        row("no-section", false);
        row("section-lower-case", false);
        row("invalid-utf8-section", false);
        row("no-first-day", false);
        row("serialized-values", false);
        // From here on the schedule survives the damage, at least in part.
        row("byte-order-mark", true, {"rodzaj=Dźwięk zegarnika", "widok=1"});
        row("windows-line-ends", true, {"rodzaj=Dźwięk zegarnika", "widok=1"});
        // A value cut short keeps what arrived: dzien4 holds 00:0, and dzien5, past the cut, is
        // 00:00:00.
        row("truncated-in-a-value", true,
            {"dzien4=00:0", "dzien4Działa=" + on, "dzien5=00:00:00", "rodzaj=", "widok=0"});
        row("truncated-in-a-key", true,
            {"dzien5=23:59:59", "dzien5Działa=" + on, "dzien6=00:00:00", "rodzaj="});
        row("truncated-in-a-letter", true, {"dzien7Działa=255", "rodzaj=", "widok=0"});
        row("unclosed-quote", true, {"dzien3=07:15:30", "dzien4=00:00:00", "rodzaj="});
        row("switch-letters", true, {"dzien1Działa=" + on});
        row("switch-too-big", true, {"dzien1Działa=" + on});
        row("switch-hexadecimal", true, {"dzien1Działa=" + on});
        row("switch-fraction", true, {"dzien1Działa=" + on});
        row("switch-empty", true, {"dzien1Działa=" + on});
        // A switch the window cannot read becomes the on value, while a readable odd one is kept.
        row("switch-minus-zero", true, {"dzien1Działa=0"});
        row("switch-lowest-number", true, {"dzien1Działa=-2147483648"});
        // Any view that is not 0 to 2, or not a number, becomes 0; 2 itself is kept.
        row("view-7", true, {"widok=0"});
        row("view-minus-1", true, {"widok=0"});
        row("view-letter", true, {"widok=0"});
        row("view-too-big", true, {"widok=0"});
        row("view-2", true, {"widok=2"});
        row("kind-unknown", true, {"rodzaj="});
        row("kind-lower-case", true, {"rodzaj="});
        row("kind-file-without-path", true, {"rodzaj=Plik MP3/WAV/MID", "mp3wav="});
        row("control-characters", true, {"rodzaj="});
        // Bytes that are not valid UTF-8 come back as U+FFFD replacement characters.
        row("invalid-utf8-values", true,
            {"dzien1=00:00:00", "rodzaj=", "mp3wav=/muzyka/\uFFFD\uFFFD.mp3"});
        row("overlong-utf8-colon", true, {"dzien1=00:00:00"});
        // A NUL byte inside the path is kept and saved.
        row("nul-bytes", true,
            {"rodzaj=Plik MP3/WAV/MID", QStringLiteral("mp3wav=/a") + QChar(0) + "b.mp3"});
        row("duplicate-keys", true, {"dzien2=11:11:11"});
        row("duplicate-sections", true, {"dzien1=08:45:00", "widok=0"});
        row("key-with-raw-polish-letter", true, {"dzien7Działa=" + on});
        row("quoted-values", true, {"dzien1=06:30:00", "rodzaj=Dźwięk zegarnika", "widok=1"});
        row("line-continuation", true, {"dzien1=06:30:00"});
        row("hash-comments", true, {"widok=1"});
        row("subkeys", true, {"dzien1=06:30:00"});
        row("five-thousand-unknown-keys", true, {"widok=1"});
        // Wake times out of range are saved as 00:00:00.
        row("wake-times-out-of-range", true,
            {"dzien1=00:00:00", "dzien2=00:00:00", "dzien3=00:00:00"});
        row("wake-time-too-long", true, {"dzien1=06:30:00"});
        row("wake-time-with-tab-and-nul", true, {"dzien1=06:30:00", "dzien2=07:00:00"});
        // Short forms the window accepts are kept as written.
        row("wake-times-short-forms", true, {"dzien1=6:30:00", "dzien2=07:00"});
        row("wake-times-dates", true, {"dzien1=00:00:00", "dzien2=1.2.2024"});
    }
    void damagedFile()
    {
        QFETCH(QString, file);
        QFETCH(bool, restored);
        QFETCH(QStringList, saved);
        // A fresh folder per row, under m_root, so rows never see each other's files.
        QTemporaryDir config(m_root.filePath(QStringLiteral("config-XXXXXX")));
        const QString ini = config.filePath(QStringLiteral("KORVINEX.ini"));
        QVERIFY(QFile::copy(
            QStringLiteral(ZEGARNIK_SETTINGS_CORPUS "/") + file + QStringLiteral(".ini"), ini));
        // Owner read and write only, whatever mode the corpus file had.
        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));

        const Shown shown = start(config.path());
        verifySane(shown);
        if (QTest::currentTestFailed())
            return;
        const QMap<QString, QString> state = stateOf(shown.window);
        QCOMPARE(!isFirstRunState(state), restored);
        verifySavedFile(ini, state);
        if (QTest::currentTestFailed())
            return;
        for (const QString& pair : saved) {
            const qsizetype equals = pair.indexOf(u'=');
            // Split at the first '=', so an expected value may itself hold one.
            QCOMPARE(state.value(pair.left(equals)), pair.mid(equals + 1));
        }
        verifyNextStartAlike(config.path(), shown.window);
    }

    void tenMegabyteValues()
    {
        QTemporaryDir config(m_root.filePath(QStringLiteral("config-XXXXXX")));
        const QString ini = config.filePath(QStringLiteral("KORVINEX.ini"));
        // Ten mebibytes of one letter, appended after storedSettings, so dzien2 and rodzaj are
        // each given twice.
        const QByteArray huge(10 * 1024 * 1024, 'x');
        QVERIFY(writeFile(ini, storedSettings() + "dzien2=" + huge + "\nrodzaj=" + huge +
                                   "\nmp3wav=/" + huge + "\nnotatka=" + huge + "\n"));
        const Shown shown = start(config.path());
        verifySane(shown);
        if (QTest::currentTestFailed())
            return;
        const QMap<QString, QString> state = stateOf(shown.window);
        // The oversized wake time is saved as 00:00:00 and the oversized kind as empty.
        QCOMPARE(state.value(QStringLiteral("dzien2")), QStringLiteral("00:00:00"));
        QCOMPARE(state.value(QStringLiteral("rodzaj")), QString());
        // The path box holds at most 32767 characters: the rest of the path is gone.
        QCOMPARE(state.value(QStringLiteral("mp3wav")).size(), 32767);
        verifySavedFile(ini, state);
        // A key the program does not know stays, whole.
        QSettings saved(ini, QSettings::IniFormat);
        // notatka is stored in the program's own section and must come back byte for byte.
        QCOMPARE(saved.value(QStringLiteral("Zegarnik/notatka")).toByteArray(), huge);
    }

    void unusualPlace_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("asOtherUser");
        // restored follows the same rule as in damagedFile: false means a first-run window.
        QTest::addColumn<bool>("restored");
        // What lies at KORVINEX.ini afterwards: "saved" a valid save, "kept" the same bytes as
        // before, "directory", or "nothing".
        QTest::addColumn<QString>("after");
        // The probe must start even where a folder blocks the file, and leave that folder and its
        // content.
        QTest::newRow("directory in place of the file")
            << "directory" << false << false << "directory";
        QTest::newRow("config folder missing") << "missing folder" << false << false << "saved";
        QTest::newRow("config folder is a file")
            << "folder is a file" << false << false << "nothing";
        QTest::newRow("symbolic link loop") << "link loop" << false << false << "saved";
        QTest::newRow("link to a file elsewhere") << "link" << false << true << "saved";
        QTest::newRow("link into a missing folder")
            << "dangling link" << false << false << "nothing";
        // These rows run as the other user, since under root the mode bits alone block nothing.
        QTest::newRow("unreadable file") << "unreadable" << true << false << "kept";
        QTest::newRow("file without any permission") << "no permission" << true << false << "kept";
        QTest::newRow("read-only file") << "read-only file" << true << true << "kept";
        QTest::newRow("read-only config folder") << "read-only folder" << true << true << "kept";
        QTest::newRow("read-only config folder, no file")
            << "read-only empty folder" << true << false << "nothing";
    }
    void unusualPlace()
    {
        QFETCH(QString, place);
        QFETCH(bool, asOtherUser);
        QFETCH(bool, restored);
        QFETCH(QString, after);
        // Opened to everyone, so the other user can reach the config folder inside.
        QTemporaryDir base(m_root.filePath(QStringLiteral("place-XXXXXX")));
        QVERIFY(QFile::setPermissions(base.path(), QFile::Permissions(0x7755)));
        QString config = base.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(config));
        const QString link = config + QStringLiteral("/KORVINEX.ini");
        // rw-r--r--, the mode a normal file gets unless a branch below changes it.
        auto mode = QFile::Permissions(0x6644);
        bool readOnlyFolder = false;

        if (place == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(config + QStringLiteral("/KORVINEX.ini/mine")));
        } else if (place == QLatin1String("missing folder")) {
            QVERIFY(QDir(config).removeRecursively());
            // Two levels are now missing: config itself and deeper below it.
            config += QStringLiteral("/deeper");
        } else if (place == QLatin1String("folder is a file")) {
            QVERIFY(QDir(config).removeRecursively());
            // A file where the folder should be, so no folder can be made and nothing gets saved.
            QVERIFY(writeFile(config, "not a folder\n"));
        } else if (place == QLatin1String("link loop")) {
            // A relative link named KORVINEX.ini pointing at its own name.
            QVERIFY(QFile::link(QStringLiteral("KORVINEX.ini"), link));
        } else if (place == QLatin1String("link")) {
            QVERIFY(writeFile(base.filePath(QStringLiteral("dotfiles.ini")), storedSettings()));
            // The link's target holds real settings, so the schedule is restored and the save must
            // go through the link.
            QVERIFY(QFile::link(QStringLiteral("../dotfiles.ini"), link));
        } else if (place == QLatin1String("dangling link")) {
            // Points into brak, which does not exist, so nothing can be saved there.
            QVERIFY(QFile::link(QStringLiteral("brak/KORVINEX.ini"), link));
        } else {
            if (place != QLatin1String("read-only empty folder"))
                QVERIFY(writeFile(config + QStringLiteral("/KORVINEX.ini"), storedSettings()));
            // Write-only for the owner: the file cannot be read but could be overwritten.
            if (place == QLatin1String("unreadable"))
                mode = QFile::WriteOwner;
            else if (place == QLatin1String("no permission"))
                mode = {};
            else if (place == QLatin1String("read-only file"))
                mode = QFile::Permissions(0x4444);
            readOnlyFolder = place == QLatin1String("read-only folder") ||
                             place == QLatin1String("read-only empty folder");
        }
        const QString ini = config + QStringLiteral("/KORVINEX.ini");
        // Only a real file gets the owner and the mode below; links and directories are left as
        // made.
        const bool plainFile = QFileInfo(ini).isFile() && !QFileInfo(ini).isSymLink();
        if (asOtherUser && m_isRoot) {
            QVERIFY(ownByOtherUser(config));
            if (plainFile)
                QVERIFY(ownByOtherUser(ini));
        }
        if (plainFile)
            QVERIFY(QFile::setPermissions(ini, mode));
        // 0x5555 is r-x for everyone: the file can be read but nothing new can be made in the
        // folder.
        if (readOnlyFolder)
            QVERIFY(QFile::setPermissions(config, QFile::Permissions(0x5555)));
        // The bytes a "kept" row expects still to find.
        const QByteArray before = plainFile ? storedSettings() : QByteArray();

        // Permissions are put back before any check, so a failure that returns early still lets
        // the temporary folder be removed.
        const Shown shown = start(config, asOtherUser);
        // So the test can look and clean up.
        QFile::setPermissions(config, QFile::Permissions(0x7755));
        if (plainFile)
            QFile::setPermissions(ini, QFile::Permissions(0x6644));
        verifySane(shown);
        if (QTest::currentTestFailed())
            return;
        const QMap<QString, QString> state = stateOf(shown.window);
        QCOMPARE(!isFirstRunState(state), restored);

        const QFileInfo file(ini);
        // A link row must still be a link afterwards, with the save in its target.
        if (after == QLatin1String("saved")) {
            verifySavedFile(ini, state);
            // Saved through a link: the link stays and its file holds the save.
            if (place == QLatin1String("link"))
                QVERIFY(file.isSymLink());
        } else if (after == QLatin1String("kept")) {
            QVERIFY(file.isFile());
            QCOMPARE(contentOf(ini), before);
        } else if (after == QLatin1String("directory")) {
            QVERIFY(file.isDir());
            QVERIFY(QFileInfo(ini + QStringLiteral("/mine")).isDir());
        } else {
            // Here no file may be left, not even an empty one.
            QVERIFY(!file.exists());
        }
        // Nothing half-written stays behind.
        if (QFileInfo(config).isDir()) {
            const QStringList left = QDir(config).entryList(
                QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
            for (const QString& name : left)
                QVERIFY2(name == QLatin1String("KORVINEX.ini"), qPrintable(name));
        }
    }
};

// Runs without a GUI application; the window itself lives only in the probe's process.
QTEST_GUILESS_MAIN(TestHostileSettings)
#include "tst_hostile_settings.moc"
