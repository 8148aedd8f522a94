/*
 * Tests the note of raised devices against a real file system: `init` gives each case a fresh 0700
 * folder under a new temporary root, and `cleanup` restores its rights so it can be deleted.
 * `initTestCase` points HOME and XDG_STATE_HOME into a temporary home. Each case lays down raw
 * note text, special files or folder modes at the note's path, then calls exists, read, write and
 * remove, and checks the results, file modes and the folder's listing. Builder helpers produce
 * both the JSON text and the expected RaisedDevice values, and `readWithin` puts reads on a thread
 * so a blocking open fails one case.
 */
#include "platform/sound/raisenote.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// The floor the program raises loudspeakers to: 70 %.
constexpr pa_volume_t kFloor = PA_VOLUME_NORM * 70 / 100;

// Appends each value as the next channel, so channels ends as the count of values; {13107, 13107}
// gives two channels of 13107.
pa_cvolume volumeOf(std::initializer_list<pa_volume_t> values)
{
    // Value-initialised so channels starts at 0 before the loop counts it up.
    pa_cvolume volume{};
    for (const pa_volume_t v : values)
        volume.values[volume.channels++] = v;
    return volume;
}

// setMute is always false here, so every device built is one the ring left unmuted; hadMute
// defaults to true to match the entries of entryText.
RaisedDevice device(const QByteArray& sink, pa_cvolume had, pa_cvolume set, bool hadMute = true)
{
    return RaisedDevice{sink, hadMute, had, false, set};
}

// A loudspeaker muted at 20 %, raised to the floor and unmuted.
RaisedDevice speakers(const QByteArray& sink)
{
    // With PA_VOLUME_NORM at 65536, kFloor is 65536 * 70 / 100 = 45875 after integer division, the
    // setVolume the entries spell out by hand.
    return device(sink, volumeOf({13107, 13107}), volumeOf({kFloor, kFloor}));
}

// One entry as the program has always written it, with its volumes as JSON arrays.
QByteArray entryText(const QByteArray& sink, const QByteArray& had, const QByteArray& set,
                     const QByteArray& setMute = "false")
{
    // Plain concatenation with no escaping or checks: sink must already be quoted JSON and the
    // volumes raw JSON text, which is what lets rows write negative, fractional or oversized
    // values.
    return "{\"sink\": " + sink + ", \"hadMute\": true, \"hadVolume\": " + had +
           ", \"setMute\": " + setMute + ", \"setVolume\": " + set + "}";
}

QByteArray noteText(const QList<QByteArray>& entries)
{
    // Entries are joined with ",\n" inside a "changes" array; theOlderNameIsTakenOverOnce compares
    // the moved file byte for byte against this text.
    return "{\n    \"changes\": [\n" + entries.join(",\n") + "\n    ]\n}\n";
}

// channels(3, 13107) gives "[13107,13107,13107]"; unlike the hand-written arrays, it puts no space
// after commas.
QByteArray channels(int count, pa_volume_t value)
{
    QList<QByteArray> values;
    for (int c = 0; c < count; ++c)
        values.append(QByteArray::number(value));
    return '[' + values.join(',') + ']';
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as "(missing)", so a bystander that vanished compares
    // unequal to its earlier bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncate drops any longer old content, and success needs every byte written, not just a
    // successful open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool sameDevice(const RaisedDevice& a, const RaisedDevice& b)
{
    // pa_cvolume_equal checks the channel count as well as each value, so a device read back with
    // fewer channels fails here.
    return a.sink == b.sink && a.hadMute == b.hadMute && a.setMute == b.setMute &&
           pa_cvolume_equal(&a.hadVolume, &b.hadVolume) &&
           pa_cvolume_equal(&a.setVolume, &b.setVolume);
}

mode_t modeOf(const QString& path)
{
    // lstat reports a symlink itself rather than its target; if the call fails, st stays zeroed
    // and the mode of 0 fails the checks that use it.
    struct stat st{};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode;
}

QStringList entriesOf(const QString& folder)
{
    // Hidden and system entries are included so FIFOs, symlinks and dot-named temporary files all
    // show up, sorted by name so the lists compare in a fixed order.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// What is at the note's path before the program looks.
enum class AtPath { Fifo, SymlinkToNote, SymlinkToFifo, Oversized, LargestRead, Folder, OtherHost };

} // namespace
// Registers AtPath with Qt's meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(AtPath)

// The note of the devices a ring raised, on a real file system in a folder of the test's.
class TestRaiseNote final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Made in init and reset in cleanup, so no case sees files another case left.
    std::unique_ptr<QTemporaryDir> m_root;
    // The root's "zegarnik" folder, mode 0700 at the start of each case.
    QString m_folder;

    // The note of a host of the test's, in a private folder made afresh for each case.
    RaiseNote note() const { return RaiseNote(m_folder, QStringLiteral("tu")); }
    // The path a note for host "tu" is expected to use; writesAPrivateNoteThatReadsBack checks
    // note().path() against it.
    QString notePath() const { return m_folder + QStringLiteral("/raised-output-tu.json"); }

    // Reads as the note's thread would; a read that hangs is released, so the case fails
    // rather than the whole program.
    static std::vector<RaisedDevice> readWithin(RaiseNote& note, int ms, bool* hung)
    {
        // Written by the reader thread through the reference capture, and returned only after that
        // thread has finished.
        std::vector<RaisedDevice> devices;
        std::unique_ptr<QThread> reader(QThread::create([&] { devices = note.read(kFloor); }));
        reader->start();
        *hung = !reader->wait(ms);
        if (*hung) {
            // A reader stuck in a FIFO's open or read goes on once a writer comes and goes.
            const int fd = ::open(QFile::encodeName(note.path()).constData(),
                                  O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // A non-blocking write-only open of a FIFO fails when no reader holds it, so nothing
            // is opened unless a reader is stuck.
            if (fd >= 0)
                ::close(fd);
            // Waits without a limit, so the thread has ended before reader is destroyed and
            // devices is read.
            reader->wait();
        }
        return devices;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Nothing of the person's home is touched, whatever a case gets wrong.
        QVERIFY(m_home.isValid());
        // Set once for every case, before any RaiseNote is made; theNameCarriesTheHost expects
        // defaultFolder to be derived from these values.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("state"))));
    }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_folder = m_root->filePath(QStringLiteral("zegarnik"));
        QVERIFY(QDir().mkdir(m_folder));
        // Set explicitly so the umask cannot decide; folderRules shows a folder that others can
        // write to is refused.
        QVERIFY(QFile::setPermissions(m_folder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void cleanup()
    {
        // A folder the case made unreadable or someone else's must still go.
        ::chmod(QFile::encodeName(m_folder).constData(), 0700);
        ::chown(QFile::encodeName(m_folder).constData(), ::geteuid(), ::getegid());
        // Deletes the whole temporary tree, which only works once the folder's rights have been
        // restored above.
        m_root.reset();
    }

    void keepsOnlyWhatTheProgramCouldHaveWritten_data()
    {
        // Each row pairs one raw entry with whether read keeps it.
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("kept");
        const QByteArray most = QByteArray::number(PA_VOLUME_UI_MAX);
        // One above the mixer UI's top, the smallest value the "past the top" rows expect to be
        // refused.
        const QByteArray past = QByteArray::number(PA_VOLUME_UI_MAX + 1);
        const QByteArray huge = QByteArray::number(PA_VOLUME_MAX);
        const QByteArray sink = "\"alsa_output.speakers\"";
        QTest::newRow("speakers raised to the floor")
            << entryText(sink, "[13107, 13107]", "[45875, 45875]") << true;
        QTest::newRow("speakers left above the floor, unmuted")
            << entryText(sink, "[50000, 60000]", "[50000, 60000]") << true;
        // Set under the floor yet kept, because each channel equals its had value; "set under the
        // floor" is refused where 30000 differs from 13107.
        QTest::newRow("headphones only unmuted")
            << entryText(sink, "[9830, 9830]", "[9830, 9830]") << true;
        QTest::newRow("at the mixers' top")
            << entryText(sink, '[' + most + ", 1]", '[' + most + ", 45875]") << true;
        QTest::newRow("as many channels as a device has at most")
            << entryText(sink, channels(PA_CHANNELS_MAX, 13107), channels(PA_CHANNELS_MAX, kFloor))
            << true;
        QTest::newRow("huge hadVolume")
            << entryText(sink, '[' + huge + ", 13107]", "[45875, 45875]") << false;
        QTest::newRow("hadVolume past the mixers' top")
            << entryText(sink, '[' + past + ']', "[45875]") << false;
        QTest::newRow("huge setVolume") << entryText(sink, "[13107]", '[' + huge + ']') << false;
        QTest::newRow("setVolume past the mixers' top")
            << entryText(sink, "[13107]", '[' + past + ']') << false;
        // 4294967296 is 2^32, one past what a 32-bit pa_volume_t holds.
        QTest::newRow("setVolume past 32 bits")
            << entryText(sink, "[13107]", "[4294967296]") << false;
        QTest::newRow("too many channels") << entryText(sink, channels(PA_CHANNELS_MAX + 1, 13107),
                                                        channels(PA_CHANNELS_MAX + 1, kFloor))
                                           << false;
        QTest::newRow("no channels") << entryText(sink, "[]", "[]") << false;
        QTest::newRow("channel counts differ")
            << entryText(sink, "[13107]", "[45875, 45875]") << false;
        QTest::newRow("muted by the note")
            << entryText(sink, "[13107]", "[45875]", "true") << false;
        QTest::newRow("set under the floor")
            << entryText(sink, "[13107, 13107]", "[45875, 30000]") << false;
        QTest::newRow("negative volume") << entryText(sink, "[-1]", "[45875]") << false;
        QTest::newRow("fractional volume") << entryText(sink, "[13107.5]", "[45875]") << false;
        QTest::newRow("no sink") << entryText("\"\"", "[13107]", "[45875]") << false;
        QTest::newRow("sink not a text") << entryText("7", "[13107]", "[45875]") << false;
        // JSON 0 is a number, not a boolean, so the entry is refused.
        QTest::newRow("mute not a truth value")
            << entryText(sink, "[13107]", "[45875]", "0") << false;
    }

    void keepsOnlyWhatTheProgramCouldHaveWritten()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, kept);
        // A note holding only this row's entry, read with the same 70 % floor the program uses.
        QVERIFY(put(notePath(), noteText({entry})));
        RaiseNote n = note();
        const std::vector<RaisedDevice> devices = n.read(kFloor);
        QCOMPARE(devices.size(), size_t(kept ? 1 : 0));
        if (kept) {
            // What was read is what the entry says, back in the same text.
            const QJsonObject written = QJsonDocument::fromJson(raisedDevicesToJson(devices))
                                            .object()[QLatin1String("changes")][0]
                                            .toObject();
            QCOMPARE(written, QJsonDocument::fromJson(entry).object());
        }
    }

    void forgedEntriesLeaveTheRestBe()
    {
        const QByteArray speakersEntry =
            entryText("\"alsa_output.speakers\"", "[13107, 13107]", "[45875, 45875]");
        const QByteArray headphonesEntry =
            entryText("\"bluez_output.headset\"", "[9830]", "[9830]");
        // A forged entry before them, and a second entry of a device the note already has.
        QVERIFY(put(
            notePath(),
            noteText({entryText("\"alsa_output.hdmi\"", "[13107]", "[4000000000]"), speakersEntry,
                      headphonesEntry, entryText("\"alsa_output.speakers\"", "[1]", "[1]")})));
        RaiseNote n = note();
        const std::vector<RaisedDevice> read = n.read(kFloor);
        // Two of the four entries are kept, in file order: the first speakers entry wins, and the
        // later [1]/[1] one is dropped as a duplicate.
        QCOMPARE(read.size(), size_t(2));
        QVERIFY(sameDevice(read[0], speakers("alsa_output.speakers")));
        QVERIFY(sameDevice(read[1],
                           device("bluez_output.headset", volumeOf({9830}), volumeOf({9830}))));
    }

    void writesAPrivateNoteThatReadsBack()
    {
        const std::vector<RaisedDevice> devices = {
            speakers("alsa_output.pci-0000_00_1f.3.analog-stereo"),
            device("bluez_output.00_1B_66.1", volumeOf({9830}), volumeOf({9830}), false)};
        RaiseNote n = note();
        QCOMPARE(n.path(), notePath());
        QVERIFY(!n.exists());
        QVERIFY(n.write(devices));
        QVERIFY(n.exists());
        // Masking with 07777 drops the file-type bits and leaves permissions, setuid, setgid and
        // sticky.
        QCOMPARE(modeOf(notePath()) & 07777, mode_t(0600));
        // No temporary file left beside it.
        QCOMPARE(entriesOf(m_folder), QStringList{QStringLiteral("raised-output-tu.json")});
        // Read by a later start (another object, as after a crash).
        RaiseNote later = note();
        const std::vector<RaisedDevice> read = later.read(kFloor);
        QCOMPARE(read.size(), devices.size());
        // Devices must come back in the order they were written.
        for (size_t i = 0; i < devices.size(); ++i)
            QVERIFY(sameDevice(read[i], devices[i]));
        QVERIFY(later.remove());
        QVERIFY(!later.exists());
        QCOMPARE(entriesOf(m_folder), QStringList());
        // Removing a note that is already gone still reports success.
        QVERIFY(later.remove());
    }

    void hostilePaths_data()
    {
        QTest::addColumn<AtPath>("atPath");
        // read: one device is expected back; writes: write is expected to succeed over what stands
        // there.
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("writes");
        QTest::newRow("FIFO") << AtPath::Fifo << false << true;
        QTest::newRow("symlink to a note of the test's") << AtPath::SymlinkToNote << false << true;
        QTest::newRow("symlink to a FIFO") << AtPath::SymlinkToFifo << false << true;
        QTest::newRow("note past 64 KiB") << AtPath::Oversized << false << true;
        QTest::newRow("note of 64 KiB") << AtPath::LargestRead << true << true;
        // A directory at the path blocks both read and write, and remove fails on it below.
        QTest::newRow("folder") << AtPath::Folder << false << false;
        QTest::newRow("another host's note only") << AtPath::OtherHost << false << true;
    }

    void hostilePaths()
    {
        QFETCH(AtPath, atPath);
        QFETCH(bool, read);
        QFETCH(bool, writes);
        const QByteArray path = QFile::encodeName(notePath());
        // A valid serialised note of one device, used as content that would be accepted if it were
        // read.
        const QByteArray good = raisedDevicesToJson({speakers("alsa_output.speakers")});
        // A file of the test's that the program must neither read nor change.
        QString bystander;
        switch (atPath) {
        case AtPath::Fifo:
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
            break;
        case AtPath::SymlinkToNote:
            bystander = m_root->filePath(QStringLiteral("mine.json"));
            QVERIFY(put(bystander, good));
            // The link points at a valid note, yet read is expected to return nothing and the
            // target to stay byte-identical.
            QVERIFY(QFile::link(bystander, notePath()));
            break;
        case AtPath::SymlinkToFifo: {
            const QString fifo = m_root->filePath(QStringLiteral("fifo"));
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            QVERIFY(QFile::link(fifo, notePath()));
            break;
        }
        case AtPath::Oversized:
        case AtPath::LargestRead: {
            // Whole as JSON in its first 64 KiB, so only its size tells it.
            const qsizetype size = RaiseNote::kMaxSize + (atPath == AtPath::Oversized ? 1 : 0);
            // Trailing spaces are valid JSON whitespace, so only the length differs between the
            // two rows.
            QVERIFY(put(notePath(), good + QByteArray(size - good.size(), ' ')));
            break;
        }
        case AtPath::Folder:
            QVERIFY(QDir().mkdir(notePath()));
            break;
        case AtPath::OtherHost:
            // Another host's note in the same folder: this host reads nothing and leaves it
            // untouched.
            bystander = m_folder + QStringLiteral("/raised-output-tam.json");
            QVERIFY(put(bystander, good));
            break;
        }
        // Taken before the RaiseNote is made, so any change it makes to the bystander is caught.
        const QByteArray before = bystander.isEmpty() ? QByteArray() : bytesOf(bystander);

        RaiseNote n = note();
        bool hung = false;
        const std::vector<RaisedDevice> devices = readWithin(n, 2000, &hung);
        QVERIFY2(!hung, "the read waited on what is at the note's path");
        QCOMPARE(devices.size(), size_t(read ? 1 : 0));

        const RaisedDevice now = speakers("alsa_output.now");
        QCOMPARE(n.write({now}), writes);
        if (writes) {
            // The note replaced what stood at its path, and nothing but the note is new.
            QVERIFY(S_ISREG(modeOf(notePath())));
            const std::vector<RaisedDevice> again = n.read(kFloor);
            QCOMPARE(again.size(), size_t(1));
            QVERIFY(sameDevice(again[0], now));
        }
        QStringList expected{QStringLiteral("raised-output-tu.json")};
        if (atPath == AtPath::OtherHost)
            expected.prepend(QStringLiteral("raised-output-tam.json"));
        // The folder row passes too, since the directory has the note's name; any temporary file
        // or leftover would fail the comparison.
        QCOMPARE(entriesOf(m_folder), expected);
        // remove must succeed except where a directory stands at the path.
        QVERIFY(n.remove() || atPath == AtPath::Folder);
        if (!bystander.isEmpty())
            QCOMPARE(bytesOf(bystander), before);
    }

    void folderRules_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("someoneElses");
        // used: exists, read, write and remove all succeed; otherwise all four fail.
        QTest::addColumn<bool>("used");
        QTest::newRow("private") << 0700 << false << true;
        // Group and other write bits are refused, even with the sticky bit set.
        QTest::newRow("readable by all, as older copies made it") << 0755 << false << true;
        QTest::newRow("writable by the group") << 0770 << false << false;
        QTest::newRow("writable by others") << 0703 << false << false;
        QTest::newRow("writable by all, sticky") << 01777 << false << false;
        QTest::newRow("someone else's") << 0700 << true << false;
    }

    void folderRules()
    {
        QFETCH(int, mode);
        QFETCH(bool, someoneElses);
        QFETCH(bool, used);
        const QByteArray folder = QFile::encodeName(m_folder);
        const QByteArray good = raisedDevicesToJson({speakers("alsa_output.speakers")});
        QVERIFY(put(notePath(), good));
        QCOMPARE(::chmod(folder.constData(), mode_t(mode)), 0);
        // Picks an account other than the one running the test, so the chown really changes the
        // owner.
        const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
        if (someoneElses && ::chown(folder.constData(), other, other) != 0)
            QSKIP("giving a folder to another account needs root");

        RaiseNote n = note();
        QCOMPARE(n.exists(), used);
        QCOMPARE(n.read(kFloor).size(), size_t(used ? 1 : 0));
        QCOMPARE(n.write({speakers("alsa_output.now")}), used);
        QCOMPARE(n.remove(), used);
        if (!used)
            QCOMPARE(bytesOf(notePath()), good);
        else
            QVERIFY(!QFile::exists(notePath()));
    }

    void missingFoldersAreMadePrivate()
    {
        // The state folder itself is missing too, as on a new account.
        const QString state = m_root->filePath(QStringLiteral("new/state"));
        RaiseNote n(state + QStringLiteral("/zegarnik"), QStringLiteral("tu"));
        // On missing folders, exists, read and remove must not create them, as the check of state
        // shows.
        QVERIFY(!n.exists());
        QVERIFY(n.read(kFloor).empty());
        QVERIFY(n.remove());
        QVERIFY(!QFileInfo::exists(state));
        QVERIFY(n.write({speakers("alsa_output.speakers")}));
        for (const QString& folder : {state, state + QStringLiteral("/zegarnik")})
            QCOMPARE(modeOf(folder) & 07777, mode_t(0700));
        QCOMPARE(n.read(kFloor).size(), size_t(1));
    }

    void theOlderNameIsTakenOverOnce()
    {
        const QString legacy = m_folder + QStringLiteral("/raised-output.json");
        // As the copies before the host's name wrote it.
        const QByteArray older =
            noteText({entryText("\"alsa_output.speakers\"", "[13107, 13107]", "[45875, 45875]")});
        QVERIFY(put(legacy, older));
        RaiseNote n = note();
        QVERIFY(n.exists());
        QCOMPARE(n.read(kFloor).size(), size_t(1));
        // After exists and read, the legacy file is gone and its bytes sit unchanged under the
        // host's name.
        QVERIFY(!QFile::exists(legacy));
        QCOMPARE(bytesOf(notePath()), older);
        // A note under the older name again is not this host's: its own stays as it is.
        QVERIFY(put(legacy, noteText({entryText("\"alsa_output.hdmi\"", "[1]", "[45875]")})));
        // A legacy file that appears again is ignored while the host's own note exists, and stays
        // in place.
        const std::vector<RaisedDevice> devices = n.read(kFloor);
        QCOMPARE(devices.size(), size_t(1));
        QCOMPARE(devices[0].sink, QByteArray("alsa_output.speakers"));
        QVERIFY(QFile::exists(legacy));
    }

    void theNameCarriesTheHost()
    {
        QCOMPARE(RaiseNote(m_folder, QStringLiteral("a/b")).path(),
                 m_folder + QStringLiteral("/raised-output-a_b.json"));
        QString host = QSysInfo::machineHostName();
        host.replace(QLatin1Char('/'), QLatin1Char('_'));
        QCOMPARE(RaiseNote(m_folder).path(),
                 m_folder + QStringLiteral("/raised-output-%1.json").arg(host));

        const QByteArray state = qgetenv("XDG_STATE_HOME");
        // Restores XDG_STATE_HOME when the case returns, including on a failed comparison.
        const auto restore = qScopeGuard([&] { qputenv("XDG_STATE_HOME", state); });
        QCOMPARE(RaiseNote::defaultFolder(), m_home.filePath(QStringLiteral("state/zegarnik")));
        // A relative one is to be ignored, as an unset one.
        for (const QByteArray& value : {QByteArray("stan"), QByteArray()}) {
            qputenv("XDG_STATE_HOME", value);
            QCOMPARE(RaiseNote::defaultFolder(),
                     m_home.filePath(QStringLiteral(".local/state/zegarnik")));
        }
    }
};

// Runs the cases under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRaiseNote)
#include "tst_raise_note.moc"
