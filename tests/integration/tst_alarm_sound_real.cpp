/*
 * Runs the alarm window on a fake clock but with the real file system and the real player, and
 * judges what the audio server started by m_pulse captured by its loudness and its zero-crossing
 * rate. initTestCase fills one temporary folder with good, damaged and oddly named sound files.
 * Each test sets the clock just past a wake time, calls the window's tick by hand, and checks for
 * a message, for sound, and for whether the built-in beeps or the chosen file were heard. cleanup
 * waits for silence and empties the capture between tests, so no test measures the sound of the
 * one before.
 */
#include "fakes/services.h"
#include "platform/sound/pulseconnection.h"
#include "platform/sound/pulsemediaplayer.h"
#include "platform/system/localfilesystem.h"
#include "support/formfixture.h"
#include "support/midifile.h"
#include "support/pulsefixture.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QDate kMonday(2026, 12, 14);

// The window on fakes but for the real files and the real player.
struct RealSoundForm
{
    // Declared before fixture, so these are built before it and destroyed after it: the window's
    // services point at them for its whole life.
    LocalFileSystem files;
    PulseConnection sound;
    // Takes the connection, so sound must be declared above it.
    PulseMediaPlayer player{sound};
    FormFixture fixture;

    RealSoundForm(const QMap<QString, QString>& stored, const QDateTime& now)
        : fixture(stored, now, [this](Services& services) {
              services.files = &files;
              services.player = &player;
          })
    {
    }
};

} // namespace

// The whole road of an alarm with real sound: the tick on a fake clock, the real player and the
// real files, heard through a private audio server.
class TestAlarmSoundReal final : public QObject
{
    Q_OBJECT

    static constexpr double kHeardDbfs = -40.0;
    // Heard means louder than -40 dBFS and silent quieter than -60 dBFS; a level between the two
    // counts as neither.
    static constexpr double kSilentDbfs = -60.0;

    testsupport::PulseFixture m_pulse;
    // Holds every sound file the rows pick, by name relative to this folder.
    QTemporaryDir m_files;
    // Becomes XDG_CACHE_HOME in initTestCase.
    QTemporaryDir m_cache;

    // The same bytes on every run, from a fixed arithmetic pattern; they form no valid sound file
    // whatever extension they are given.
    static QByteArray noise(int size)
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + 13) % 251);
        return bytes;
    }

    // A low tone made by sox, so it is told apart from the built-in beeps.
    static bool makeTone(const QString& path, int seconds, int hertz)
    {
        // True only when sox started and exited with 0, so a missing sox fails initTestCase; sox
        // picks the output format from the path's extension.
        return QProcess::execute(
                   QStringLiteral("sox"),
                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                    QStringLiteral("-c"), QStringLiteral("2"), path, QStringLiteral("synth"),
                    QString::number(seconds), QStringLiteral("sine"), QString::number(hertz),
                    QStringLiteral("vol"), QStringLiteral("0.5")}) == 0;
    }

    // "UCISZ" clicked in the window: the sound stops.
    void silence(const FormFixture& fixture)
    {
        QTest::mouseClick(fixture.child<QPushButton>("Command1"), Qt::LeftButton);
        // A failed check returns only from this helper; QTest still marks the calling test failed.
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 300, 3000), "UCISZ did not silence it");
    }

    // An unreadable file aborts the whole run rather than failing one test.
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        return file.readAll();
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        return writeTestFile(m_files, name, bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase skips every test, since none can be heard without the server.
        if (!m_pulse.start())
            QFAIL(qPrintable(QStringLiteral("no audio server: ") + m_pulse.errorString()));
        QVERIFY(m_files.isValid());
        // The player cleans the user's cache: here, one of the test's own.
        QVERIFY(m_cache.isValid());
        // Set before any player exists, so every player in the run sees this folder.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
        // Checked first, because the chosen MP3 below is a copy of this file.
        QVERIFY2(
            QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/alarm/01.mp3")),
            "the built-in sound lies beside the executable");
        // Three seconds at 660 Hz, with quotes and Polish letters in its name, so the path must
        // reach the player unchanged.
        QVERIFY(makeTone(m_files.filePath(QStringLiteral("ton \"próbny\".wav")), 3, 660));
        QVERIFY(
            QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/alarm/01.mp3"),
                        m_files.filePath(QStringLiteral("Żółta łódź.mp3"))));
        write(QStringLiteral("melodia.mid"), makeMidiMelody(16));
        write(QStringLiteral("szum.mp3"), noise(30000));
        write(QStringLiteral("pusty.mid"), QByteArray());
        // Made with zero notes, the file the row "MIDI without notes falls back" plays.
        write(QStringLiteral("bez nut.mid"), makeMidiMelody(0));

        write(QStringLiteral("pusty.mp3"), QByteArray());
        write(QStringLiteral("szum.wav"), noise(30000));
        write(QStringLiteral("szum.mid"), noise(30000));
        // A four-second 440 Hz tone; the cut, hidden and in-folder copies below are all made from
        // it.
        const QString tone = m_files.filePath(QStringLiteral("ton.mp3"));
        QVERIFY(makeTone(tone, 4, 440));
        const QByteArray toneBytes = contentOf(tone);
        // Cut in the middle of a frame, as an interrupted copy leaves it.
        write(QStringLiteral("połowa.mp3"), toneBytes.left(toneBytes.size() / 2 + 77));
        // Less than one frame: nothing in it can sound.
        write(QStringLiteral("ułamek.mp3"), toneBytes.left(200));
        // A folder with a sound file's extension, which the row expects to be treated as no file.
        QVERIFY(QDir(m_files.path()).mkdir(QStringLiteral("katalog.mp3")));
        QVERIFY(QFile::copy(tone, m_files.filePath(QStringLiteral(".ukryty.mp3"))));
        // Quotes, an apostrophe, an en dash, spaces and Polish letters in one folder name; both
        // files inside are played by their relative path.
        const QString folder = QStringLiteral("Moje \"dzwonki\" i 'melodie' – żółw");
        QVERIFY(QDir(m_files.path()).mkdir(folder));
        write(folder + QStringLiteral("/melodia ąę \"1\".mid"), makeMidiMelody(16));
        QVERIFY(QFile::copy(tone, m_files.filePath(folder + QStringLiteral("/dzwonek 'ó'.mp3"))));
    }

    void cleanup()
    {
        // Waits up to 5 s for the last sound to end, then drops the capture, so the next test
        // starts from an empty recording.
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 200, 5000));
        m_pulse.clear();
    }

    void ringsAudibly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("message");
        QTest::addColumn<bool>("beeps"); // the built-in sound is heard
        const QString chosen = QStringLiteral("Plik MP3/WAV/MID");
        // The built-in kind with no file: no message, and the beeps heard.
        QTest::newRow("built-in sound") << "Dźwięk zegarnika"
                                        << "" << false << true;
        // Beeps stays true because this file is a copy of the built-in sound, not because anything
        // fell back.
        QTest::newRow("chosen MP3 with Polish letters")
            << chosen << "Żółta łódź.mp3" << false << true;
        QTest::newRow("chosen WAV with quotes") << chosen << "ton \"próbny\".wav" << false << false;
        QTest::newRow("chosen MIDI") << chosen << "melodia.mid" << false << false;
        QTest::newRow("corrupt MP3 falls back") << chosen << "szum.mp3" << false << true;
        QTest::newRow("empty MIDI falls back") << chosen << "pusty.mid" << false << true;
        QTest::newRow("MIDI without notes falls back") << chosen << "bez nut.mid" << false << true;
        // Never created in initTestCase, so the player reports it missing with exactly one
        // message.
        QTest::newRow("deleted file falls back") << chosen << "usunięty.mp3" << true << true;
        QTest::newRow("empty MP3 falls back") << chosen << "pusty.mp3" << false << true;
        // Half of the four-second tone still sounds, so no fallback: its 440 Hz is heard, not the
        // beeps.
        QTest::newRow("MP3 cut in half plays its half") << chosen << "połowa.mp3" << false << false;
        QTest::newRow("MP3 cut within its first frame falls back")
            << chosen << "ułamek.mp3" << false << true;
        QTest::newRow("random bytes named .wav fall back") << chosen << "szum.wav" << false << true;
        QTest::newRow("random bytes named .mid fall back") << chosen << "szum.mid" << false << true;
        // Neither counts as an existing sound file: the message, and the built-in sound meanwhile.
        QTest::newRow("folder named like a sound file") << chosen << "katalog.mp3" << true << true;
        QTest::newRow("hidden file") << chosen << ".ukryty.mp3" << true << true;
        QTest::newRow("MP3 in a folder with Polish letters, spaces and quotes")
            << chosen << "Moje \"dzwonki\" i 'melodie' – żółw/dzwonek 'ó'.mp3" << false << false;
        QTest::newRow("MIDI in a folder with Polish letters, spaces and quotes")
            << chosen << "Moje \"dzwonki\" i 'melodie' – żółw/melodia ąę \"1\".mid" << false
            << false;
    }
    // Each row rings once at 07:00, checks the message count, waits for sound, records one second
    // of it and tells the beeps from the chosen tone.
    void ringsAudibly()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(bool, message);
        QFETCH(bool, beeps);
        QMap<QString, QString> stored = weekAt(QStringLiteral("07:00:00"));
        stored.insert(QStringLiteral("rodzaj"), kind);
        // An empty row leaves the path empty instead of pointing at the folder itself.
        stored.insert(QStringLiteral("mp3wav"),
                      file.isEmpty() ? QString() : m_files.filePath(file));
        RealSoundForm ring(stored, QDateTime(kMonday, QTime(6, 59, 58)));
        FakeServices& fakes = ring.fixture.fakes;
        // Clears whatever the window made while starting, so only the ring is measured.
        m_pulse.clear();

        fakes.clock.set(QDateTime(kMonday, QTime(7, 0, 0, 5)));
        // One tick at 07:00:00.005 must be enough to start the ring.
        ring.fixture.form->Timer1_Timer();
        // A file not there is found by the player off the window's thread.
        QTRY_COMPARE(fakes.messages.shown.size(), message ? 1 : 0);
        QVERIFY2(m_pulse.waitForSound(kHeardDbfs, 15000), "the alarm stayed silent");
        // Checked again once sound is heard, so no second message may appear after the ring has
        // started.
        QCOMPARE(fakes.messages.shown.size(), message ? 1 : 0);
        QTest::qWait(1000);
        // Keeps only the stretches above -40 dBFS, so the silence before the ring does not pull
        // the measures down.
        const QByteArray heard = testsupport::loudPart(m_pulse.capturedPcm(), kHeardDbfs);
        const auto level = testsupport::measureLevel(heard);
        QVERIFY2(level.rmsDbfs > -25,
                 qPrintable(QStringLiteral("too quiet: RMS %1 dBFS").arg(level.rmsDbfs)));
        const double rate = testsupport::zeroCrossingsPerSecond(heard);
        // A sine of f Hz crosses zero 2f times a second: the 440 Hz and 660 Hz tones give 880 and
        // 1320, well below 4000, which only the beeps pass.
        QVERIFY2((rate > 4000) == beeps,
                 qPrintable(QStringLiteral("%1 zero crossings a second").arg(rate)));
        silence(ring.fixture);
    }

    void fileRemovedWhileItPlays()
    {
        const QString doomed = m_files.filePath(QStringLiteral("znika.mp3"));
        QVERIFY(QFile::copy(m_files.filePath(QStringLiteral("ton.mp3")), doomed));
        // Only dzien1 is stored, and the ring at 07:00 on kMonday must still sound.
        RealSoundForm ring({{QStringLiteral("dzien1"), QStringLiteral("07:00:00")},
                            {QStringLiteral("rodzaj"), QStringLiteral("Plik MP3/WAV/MID")},
                            {QStringLiteral("mp3wav"), doomed}},
                           QDateTime(kMonday, QTime(6, 59, 58)));
        Form1& form = *ring.fixture.form;
        // "Powtórz po 1 min."
        ring.fixture.child<QRadioButton>("cbpowtorz")->click();
        m_pulse.clear();

        ring.fixture.fakes.clock.set(QDateTime(kMonday, QTime(7, 0, 0, 5)));
        form.Timer1_Timer();
        QVERIFY2(m_pulse.waitForSound(kHeardDbfs, 15000), "the alarm stayed silent");
        // Removed only after the sound is heard, so the player already has the file open.
        QVERIFY(QFile::remove(doomed));
        // The open file keeps sounding to its end.
        m_pulse.clear();
        QTest::qWait(1000);
        // Measures only the second after the removal, since the capture was cleared at it.
        QVERIFY2(testsupport::measureLevel(m_pulse.capturedPcm()).rmsDbfs > -25,
                 "the sound stopped with its file");
        // Allows 10 s for the rest of the four-second tone to play out.
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 300, 10000), "the tone did not end");

        // The repeat a minute after the ring finds the file gone: the built-in beeps take over.
        m_pulse.clear();
        // Found by object name; the repeat chosen by the radio button must leave it running after
        // the ring.
        auto* repeat = form.findChild<QTimer*>(QStringLiteral("powtorzza"));
        QVERIFY(repeat->isActive());
        for (int quarter = 0; quarter < 4; ++quarter)
            QVERIFY(QMetaObject::invokeMethod(repeat, "timeout"));
        QVERIFY2(m_pulse.waitForSound(kHeardDbfs, 15000), "the repeat stayed silent");
        QTest::qWait(500);
        const double rate = testsupport::zeroCrossingsPerSecond(
            testsupport::loudPart(m_pulse.capturedPcm(), kHeardDbfs));
        // Above 4000 crossings a second: the beeps, not the 440 Hz tone of the removed file.
        QVERIFY2(rate > 4000, qPrintable(QStringLiteral("%1 zero crossings a second").arg(rate)));
        // The repeat leaves the window running.
        QVERIFY(!form.hasEnded());
        silence(ring.fixture);
    }

    // No ring may be lost to a start that runs through without a sound.
    void everyRingSounds()
    {
        QMap<QString, QString> stored = weekAt(QStringLiteral("07:00:00"));
        stored.insert(QStringLiteral("rodzaj"), QStringLiteral("Dźwięk zegarnika"));
        RealSoundForm ring(stored, QDateTime(kMonday, QTime(6, 59, 58)));
        auto* ucisz = ring.fixture.child<QPushButton>("Command1");
        // Forty rings on forty days in a row on one window, each started by one tick and stopped
        // by the button; a silent ring fails the test with its number.
        for (int day = 0; day < 40; ++day) {
            m_pulse.clear();
            ring.fixture.fakes.clock.set(QDateTime(kMonday.addDays(day), QTime(7, 0, 0, 5)));
            ring.fixture.form->Timer1_Timer();
            QVERIFY2(m_pulse.waitForSound(kHeardDbfs, 10000),
                     qPrintable(QStringLiteral("ring %1 stayed silent").arg(day + 1)));
            QTest::mouseClick(ucisz, Qt::LeftButton);
            // Each ring must be silent before the next day's tick, or the next wait for sound
            // could be met by this one.
            QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 100, 3000));
        }
    }
};

// QTEST_MAIN gives the widgets an application object, unlike the GUI-less main of the other tests.
QTEST_MAIN(TestAlarmSoundReal)
#include "tst_alarm_sound_real.moc"
