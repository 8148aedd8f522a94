#include "fakes/services.h"
#include "platform/impl/localfilesystem.h"
#include "platform/impl/qtmediaplayer.h"
#include "support/midifile.h"
#include "support/testfiles.h"
#include "support/pulsefixture.h"
#include "ui/form1.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// The whole road of an alarm with real sound: the tick on a fake clock, the real player and the
// real files, heard through a private audio server.
class TestAlarmSoundReal final : public QObject
{
    Q_OBJECT

    static constexpr double kHeardDbfs = -40.0;
    static constexpr double kSilentDbfs = -60.0;

    testsupport::PulseFixture m_pulse;
    QTemporaryDir m_files;
    QTemporaryDir m_cache;

    // The built-in beeps sit at 2.8 kHz; the test's own sounds lie far below, so the rate of
    // zero crossings tells which sound is heard.
    static double zeroCrossingsPerSecond(QByteArrayView pcm)
    {
        const auto* samples = reinterpret_cast<const qint16*>(pcm.data());
        const qsizetype frames = pcm.size() / testsupport::PcmBytesPerFrame;
        qsizetype crossings = 0;
        for (qsizetype i = 1; i < frames; ++i) {
            const qint16 before = samples[(i - 1) * 2];
            const qint16 now = samples[i * 2];
            crossings += (before < 0) != (now < 0);
        }
        return frames ? crossings * double(testsupport::PcmRate) / double(frames) : 0;
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        return writeTestFile(m_files, name, bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_pulse.start())
            QFAIL(qPrintable(QStringLiteral("no audio server: ") + m_pulse.errorString()));
        QVERIFY(m_files.isValid());
        // MIDI renderings go to a cache of the test's own, so every run renders afresh.
        QVERIFY(m_cache.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
        QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() +
                               QStringLiteral("/alarm/01.mp3")),
                 "the built-in sound lies beside the executable");
        const QString wav = m_files.filePath(QStringLiteral("ton \"próbny\".wav"));
        QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                    QStringLiteral("-c"), QStringLiteral("2"), wav,
                                    QStringLiteral("synth"), QStringLiteral("3"), QStringLiteral("sine"),
                                    QStringLiteral("660"), QStringLiteral("vol"), QStringLiteral("0.5")}),
                 0);
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/alarm/01.mp3"),
                            m_files.filePath(QStringLiteral("Żółta łódź.mp3"))));
        write(QStringLiteral("melodia.mid"), makeMidiMelody(16));
        QByteArray noise(30000, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        write(QStringLiteral("szum.mp3"), noise);
        write(QStringLiteral("pusty.mid"), QByteArray());
    }

    void cleanup()
    {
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
        QTest::newRow("built-in sound") << "Dźwięk zegarnika" << "" << false << true;
        QTest::newRow("chosen MP3 with Polish letters") << chosen << "Żółta łódź.mp3" << false
                                                        << true;
        QTest::newRow("chosen WAV with quotes") << chosen << "ton \"próbny\".wav" << false << false;
        QTest::newRow("chosen MIDI") << chosen << "melodia.mid" << false << false;
        QTest::newRow("corrupt MP3 falls back") << chosen << "szum.mp3" << false << true;
        QTest::newRow("empty MIDI falls back") << chosen << "pusty.mid" << false << true;
        QTest::newRow("deleted file falls back") << chosen << "usunięty.mp3" << true << true;
    }
    void ringsAudibly()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(bool, message);
        QFETCH(bool, beeps);
        FakeServices fakes;
        LocalFileSystem files;
        QtMediaPlayer player;
        Services services = fakes.services();
        services.files = &files;
        services.player = &player;
        const QDate monday(2026, 12, 14);
        for (int day = 1; day <= 7; ++day)
            fakes.store.write(QStringLiteral("dzien%1").arg(day), QStringLiteral("07:00:00"));
        fakes.store.write(QStringLiteral("rodzaj"), kind);
        fakes.store.write(QStringLiteral("mp3wav"), file.isEmpty() ? QString() : m_files.filePath(file));
        fakes.clock.set(QDateTime(monday, QTime(6, 59, 58)));
        Form1 form(services);
        QVERIFY(form.load());
        form.show();
        m_pulse.clear();

        fakes.clock.set(QDateTime(monday, QTime(7, 0, 0, 5)));
        form.Timer1_Timer();
        QCOMPARE(fakes.messages.shown.size(), message ? 1 : 0);
        QVERIFY2(m_pulse.waitForSound(kHeardDbfs, 15000), "the alarm stayed silent");
        QTest::qWait(1000);
        const QByteArray heard = testsupport::loudPart(m_pulse.capturedPcm(), kHeardDbfs);
        const auto level = testsupport::measureLevel(heard);
        QVERIFY2(level.rmsDbfs > -25,
                 qPrintable(QStringLiteral("too quiet: RMS %1 dBFS").arg(level.rmsDbfs)));
        const double rate = zeroCrossingsPerSecond(heard);
        QVERIFY2((rate > 4000) == beeps,
                 qPrintable(QStringLiteral("%1 zero crossings a second").arg(rate)));

        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 300, 3000), "UCISZ did not silence it");
    }
};

QTEST_MAIN(TestAlarmSoundReal)
#include "tst_alarm_sound_real.moc"
