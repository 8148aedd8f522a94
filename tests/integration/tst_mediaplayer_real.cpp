#include "platform/sound/miditune.h"
#include "platform/sound/pulseconnection.h"
#include "platform/sound/pulsemediaplayer.h"
#include "support/midifile.h"
#include "support/pulsefixture.h"
#include "support/testseed.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <pulse/pulseaudio.h>

#include <csignal>
#include <memory>

#include <sys/stat.h>
#include <time.h>

Q_DECLARE_METATYPE(platform::MediaPlayer::Role)

using testsupport::findSound;
using testsupport::measureLevel;
using testsupport::pcmDurationMs;
using testsupport::PcmLevel;
using testsupport::slicePcm;
using testsupport::SoundSpan;

namespace {

// A tone at -6 dBFS peak is far above the first and the silence far below the second.
constexpr double LoudDbfs = -40.0;
constexpr double SilentDbfs = -60.0;
// Onset and end are judged on 20 ms windows, and decoders pad compressed files a little.
constexpr qint64 ShorterToleranceMs = 200;
// A short dropout of a busy machine may widen the span, but never by another play of the file.
constexpr qint64 LongerToleranceMs = 500;

// The steps of run(), as the data tables list them; "set " and a file's role sets that file.
const QString kStart = QStringLiteral("start");
const QString kStop = QStringLiteral("stop");
const QString kRewind = QStringLiteral("rewind");
const QString kPrepare = QStringLiteral("prepare");
const QString kClearFlag = QStringLiteral("clear flag");
// Waits for silence and clears the capture.
const QString kSilence = QStringLiteral("silence");
const QString kSetSame = QStringLiteral("set same");
const QString kSetNone = QStringLiteral("set none");

struct Heard
{
    SoundSpan span;
    // Of the loud windows only, so that gaps in the sound do not lower it.
    PcmLevel level;
};

Heard analyse(QByteArrayView pcm)
{
    const auto span = findSound(pcm, LoudDbfs);
    return {span.value_or(SoundSpan{0, 0}), measureLevel(testsupport::loudPart(pcm, LoudDbfs))};
}

// The default output as libpulse tells it to any client of the server in the environment; empty
// when none answers within 5 s.
QByteArray defaultOutput()
{
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "zegarnik-test");
    // The default sink's name, and whether the server answered.
    std::pair<QByteArray, bool> answer;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        QDeadlineTimer deadline(5000);
        bool asked = false;
        while (!answer.second && !deadline.hasExpired() &&
               PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            if (!asked && pa_context_get_state(context) == PA_CONTEXT_READY) {
                asked = true;
                pa_operation_unref(pa_context_get_server_info(
                    context,
                    [](pa_context*, const pa_server_info* info, void* data) {
                        auto* a = static_cast<std::pair<QByteArray, bool>*>(data);
                        if (info && info->default_sink_name)
                            a->first = info->default_sink_name;
                        a->second = true;
                    },
                    &answer));
            }
            pa_mainloop_iterate(loop, 0, nullptr);
            QThread::msleep(1);
        }
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return answer.first;
}

QString describe(const Heard& heard)
{
    return QStringLiteral("sound over %1 ms at RMS %2 dBFS, peak %3 dBFS")
        .arg(heard.span.lengthMs())
        .arg(heard.level.rmsDbfs, 0, 'f', 1)
        .arg(heard.level.peakDbfs, 0, 'f', 1);
}

} // namespace

class TestMediaPlayerReal final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void playsWholeFileAtFullLevel_data();
    void playsWholeFileAtFullLevel();
    void replaysFromTheBeginning_data();
    void replaysFromTheBeginning();
    void loopsWithoutAGapUntilStopped_data();
    void loopsWithoutAGapUntilStopped();
    void staysSilentAfterStop_data();
    void staysSilentAfterStop();
    void reportsUnplayableFileOncePerStart_data();
    void reportsUnplayableFileOncePerStart();
    void callsWithoutPlayableFileStaySilent_data();
    void callsWithoutPlayableFileStaySilent();
    void namesItsStreamForItsRole_data();
    void namesItsStreamForItsRole();
    // Last: it stops and starts the server.
    void followsItsStreamAndTheServer();

private:
    QString file(const QString& role) const;
    bool makeFile(const QString& role, const QStringList& soxEffects,
                  const QStringList& encoding = {});
    void writeFile(const QString& role, const QByteArray& bytes);
    static QByteArray decoded(const QString& path);
    const Heard& reference(const QString& path);
    void run(const QStringList& steps);
    Heard listenToWholeSound(int timeoutMs);
    void expectSameSoundAs(const QString& path, const Heard& heard);
    void expectRecovery();

    testsupport::PulseFixture m_pulse;
    QTemporaryDir m_files;
    QTemporaryDir m_cache;
    QHash<QString, QString> m_paths;
    QHash<QString, Heard> m_references;
    PulseConnection m_sound;
    std::unique_ptr<PulseMediaPlayer> m_player;
    QString m_currentFile;
};

void TestMediaPlayerReal::initTestCase()
{
    if (!m_pulse.start())
        QFAIL(qPrintable(QStringLiteral("no audio server for the test: ") + m_pulse.errorString()));
    // The player's connection finds the test's server and sink through the environment.
    QCOMPARE(defaultOutput(), m_pulse.sinkName().toUtf8());

    QVERIFY(m_files.isValid());
    // Nothing of the test lands in the user's cache.
    QVERIFY(m_cache.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    m_paths.insert(QStringLiteral("builtin"), QStringLiteral(ZEGARNIK_ALARM_SOUND));
    QVERIFY2(QFileInfo::exists(file(QStringLiteral("builtin"))), ZEGARNIK_ALARM_SOUND);
    const QStringList tone{QStringLiteral("synth"), QStringLiteral("1.2"), QStringLiteral("sine"),
                           QStringLiteral("440"),   QStringLiteral("vol"), QStringLiteral("0.5")};
    QVERIFY(makeFile(QStringLiteral("tone.wav"), tone));
    // Samples libsndfile leaves unscaled unless they are read as floating point.
    for (const QString& role : {QStringLiteral("float.wav"), QStringLiteral("24 bit.wav")}) {
        const QStringList encoding =
            role == QLatin1String("float.wav")
                ? QStringList{QStringLiteral("-e"), QStringLiteral("floating-point"),
                              QStringLiteral("-b"), QStringLiteral("32")}
                : QStringList{QStringLiteral("-b"), QStringLiteral("24")};
        QVERIFY(makeFile(role, tone, encoding));
    }
    // Five channels and the LFE, the tone on the front pair only, as ffmpeg writes it.
    const QString surround = m_files.filePath(QStringLiteral("5.1.wav"));
    QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                file(QStringLiteral("tone.wav")), QStringLiteral("-af"),
                                QStringLiteral("pan=5.1|FL=c0|FR=c1"), QStringLiteral("-c:a"),
                                QStringLiteral("pcm_f32le"), surround}),
             0);
    m_paths.insert(QStringLiteral("5.1.wav"), surround);
    QVERIFY(makeFile(QStringLiteral("long.wav"),
                     {QStringLiteral("synth"), QStringLiteral("6"), QStringLiteral("sine"),
                      QStringLiteral("330"), QStringLiteral("vol"), QStringLiteral("0.5")}));

    // A well-formed file that ends before it sounds.
    QVERIFY(makeFile(QStringLiteral("no samples.wav"),
                     {QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("0")}));

    // Bytes no decoder can make sense of, drawn anew each run.
    const auto seed = testsupport::testSeed();
    QVERIFY(seed);
    QRandomGenerator random(*seed);
    QByteArray noise(20000, Qt::Uninitialized);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    writeFile(QStringLiteral("corrupt.mp3"), noise);
    writeFile(QStringLiteral("empty.mp3"), QByteArray());
    writeFile(QStringLiteral("tune.mid"), makeMidiMelody(8));
    writeFile(QStringLiteral("no notes.mid"), makeMidiMelody(0));
    writeFile(QStringLiteral("corrupt.mid"), noise);
    // A FIFO stands for a file whose open never returns: nothing ever writes to it.
    const QString fifo = m_files.filePath(QStringLiteral("noc.wav"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    m_paths.insert(QStringLiteral("noc.wav"), fifo);

    m_paths.insert(QStringLiteral("missing.mp3"), m_files.filePath(QStringLiteral("missing.mp3")));
    m_paths.insert(QStringLiteral("none"), QString());
}

void TestMediaPlayerReal::init()
{
    m_player = std::make_unique<PulseMediaPlayer>(m_sound);
    m_currentFile.clear();
}

void TestMediaPlayerReal::cleanup()
{
    m_player.reset();
    // Lets the pipelines of discarded players finish before the next test listens.
    QVERIFY(m_pulse.waitForSilence(SilentDbfs, 200, 3000));
    m_pulse.clear();
}

QString TestMediaPlayerReal::file(const QString& role) const
{
    Q_ASSERT(m_paths.contains(role));
    return m_paths.value(role);
}

bool TestMediaPlayerReal::makeFile(const QString& role, const QStringList& soxEffects,
                                   const QStringList& encoding)
{
    const QString path = m_files.filePath(role);
    QProcess sox;
    sox.setProcessChannelMode(QProcess::MergedChannels);
    sox.start(QStringLiteral("sox"),
              QStringList{QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                          QStringLiteral("-c"), QStringLiteral("2")} +
                  encoding + QStringList{path} + soxEffects);
    if (!sox.waitForFinished(20000) || sox.exitCode() != 0) {
        qWarning().noquote() << "sox (Debian package sox) failed:" << sox.errorString()
                             << sox.readAll();
        return false;
    }
    m_paths.insert(role, path);
    return true;
}

void TestMediaPlayerReal::writeFile(const QString& role, const QByteArray& bytes)
{
    QFile file(m_files.filePath(role));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    m_paths.insert(role, file.fileName());
}

// What sox itself decodes from the file, or the synthesiser makes of a MIDI tune: the sound the
// player must reproduce.
QByteArray TestMediaPlayerReal::decoded(const QString& path)
{
    if (midi::isMidiPath(path)) {
        QByteArray pcm;
        const auto tune = midi::Tune::load(path);
        QByteArray block(4096 * 4, Qt::Uninitialized);
        while (const qint64 frames =
                   tune ? tune->render(reinterpret_cast<qint16*>(block.data()), 4096) : 0)
            pcm += block.left(frames * 4);
        return pcm;
    }
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {path, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
               QStringLiteral("signed-integer"), QStringLiteral("-b"), QStringLiteral("16"),
               QStringLiteral("-L"), QStringLiteral("-c"), QStringLiteral("2"),
               QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-")});
    sox.waitForFinished(30000);
    return sox.readAllStandardOutput();
}

const Heard& TestMediaPlayerReal::reference(const QString& path)
{
    if (!m_references.contains(path))
        m_references.insert(path, analyse(decoded(path)));
    return m_references[path];
}

void TestMediaPlayerReal::run(const QStringList& steps)
{
    for (const QString& step : steps) {
        if (step == kStart) {
            m_player->StartPlayer();
        } else if (step == kStop) {
            m_player->StopPlayer();
        } else if (step == kRewind) {
            m_player->RewindPlayer();
        } else if (step == kPrepare) {
            m_player->prepareStart();
        } else if (step == kClearFlag) {
            m_player->ClearPlayerFlag();
        } else if (step == kSilence) {
            QVERIFY2(m_pulse.waitForSilence(SilentDbfs, 300, 2000), "still sounding");
            m_pulse.clear();
        } else if (step.startsWith(QLatin1String("set "))) {
            const QString role = step.mid(4);
            if (role != QLatin1String("same"))
                m_currentFile = file(role);
            m_player->SetPlayerFile(m_currentFile);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
}

Heard TestMediaPlayerReal::listenToWholeSound(int timeoutMs)
{
    const Heard nothing{{0, 0}, measureLevel({})};
    if (!m_pulse.waitForSound(LoudDbfs, 5000))
        return nothing;
    if (!m_pulse.waitForSilence(SilentDbfs, 500, timeoutMs))
        return nothing;
    return analyse(m_pulse.capturedPcm());
}

void TestMediaPlayerReal::expectSameSoundAs(const QString& path, const Heard& heard)
{
    const Heard& expected = reference(path);
    QVERIFY2(expected.span.lengthMs() > 0, "sox hears nothing in the file");
    const QString message =
        QStringLiteral("heard %1; the file holds %2").arg(describe(heard), describe(expected));
    qInfo().noquote() << QFileInfo(path).fileName() << message;
    QVERIFY2(heard.level.rmsDbfs > -30.0, qPrintable(message));
    QVERIFY2(heard.span.lengthMs() >= expected.span.lengthMs() - ShorterToleranceMs,
             qPrintable(message));
    QVERIFY2(heard.span.lengthMs() <= expected.span.lengthMs() + LongerToleranceMs,
             qPrintable(message));
    // Full volume: the level must match the file's own, not merely be audible.
    QVERIFY2(qAbs(heard.level.rmsDbfs - expected.level.rmsDbfs) <= 1.5, qPrintable(message));
}

// A playable file set after the case still sounds.
void TestMediaPlayerReal::expectRecovery()
{
    m_player->SetPlayerFile(file(QStringLiteral("tone.wav")));
    m_player->StartPlayer();
    QVERIFY2(m_pulse.waitForSound(LoudDbfs, 5000), "the player does not recover");
}

void TestMediaPlayerReal::playsWholeFileAtFullLevel_data()
{
    QTest::addColumn<QString>("role");
    // How long before the start it was prepared; -1: not at all.
    QTest::addColumn<int>("preparedMs");
    // The file whose sound it must give; empty: its own.
    QTest::addColumn<QString>("soundOf");
    QTest::newRow("built-in alarm mp3") << QStringLiteral("builtin") << -1 << QString();
    QTest::newRow("wav made by sox") << QStringLiteral("tone.wav") << -1 << QString();
    QTest::newRow("32-bit float wav made by sox") << QStringLiteral("float.wav") << -1 << QString();
    QTest::newRow("24-bit wav made by sox") << QStringLiteral("24 bit.wav") << -1 << QString();
    // Heard as the stereo tone it was made from, not lowered by a downmix.
    QTest::newRow("5.1 float wav made by ffmpeg")
        << QStringLiteral("5.1.wav") << -1 << QStringLiteral("tone.wav");
    QTest::newRow("built-in alarm mp3, prepared ahead")
        << QStringLiteral("builtin") << 1000 << QString();
    QTest::newRow("MIDI tune") << QStringLiteral("tune.mid") << -1 << QString();
    QTest::newRow("MIDI tune, prepared ahead") << QStringLiteral("tune.mid") << 2000 << QString();
    QTest::newRow("MIDI tune, started while it is prepared")
        << QStringLiteral("tune.mid") << 0 << QString();
}

void TestMediaPlayerReal::playsWholeFileAtFullLevel()
{
    QFETCH(QString, role);
    QFETCH(int, preparedMs);
    QFETCH(QString, soundOf);
    const QString path = file(role);
    const QString expectedPath = soundOf.isEmpty() ? path : file(soundOf);
    const Heard& expected = reference(expectedPath);

    QSignalSpy failed(m_player.get(), &platform::MediaPlayer::playbackFailed);
    m_player->SetPlayerFile(path);
    if (preparedMs >= 0) {
        m_player->prepareStart();
        QTest::qWait(preparedMs);
    }
    m_player->StartPlayer();
    const Heard heard = listenToWholeSound(int(expected.span.endMs) + 5000);
    expectSameSoundAs(expectedPath, heard);
    QCOMPARE(int(failed.count()), 0);
}

void TestMediaPlayerReal::replaysFromTheBeginning_data()
{
    QTest::addColumn<bool>("toTheEnd");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("after the end: stop, rewind, start")
        << true << QStringList{kStop, kRewind, kStart};
    QTest::newRow("after the end: prepared, stop, rewind, start")
        << true << QStringList{kPrepare, kStop, kRewind, kStart};
    QTest::newRow("after the end: same path again, start") << true << QStringList{kSetSame, kStart};
    QTest::newRow("midway: stop, rewind, start")
        << false << QStringList{kStop, kSilence, kRewind, kStart};
    QTest::newRow("midway: same path again, start")
        << false << QStringList{kSetSame, kSilence, kStart};
    QTest::newRow("midway: rewind while sounding") << false << QStringList{kRewind};
}

void TestMediaPlayerReal::replaysFromTheBeginning()
{
    QFETCH(bool, toTheEnd);
    QFETCH(QStringList, steps);

    run({QStringLiteral("set tone.wav"), QStringLiteral("start")});
    QVERIFY(m_pulse.waitForSound(LoudDbfs, 5000));
    if (toTheEnd) {
        QVERIFY(m_pulse.waitForSilence(SilentDbfs, 300, 5000));
    } else {
        // Far enough in that resuming instead of restarting would be clearly shorter.
        QTest::qWait(500);
    }
    m_pulse.clear();
    run(steps);
    if (QTest::currentTestFailed())
        return;
    expectSameSoundAs(m_currentFile, listenToWholeSound(5000));
}

namespace {

// The longest run of silent 50 ms windows in pcm between fromMs and toMs.
qint64 longestSilenceMs(QByteArrayView pcm, qint64 fromMs, qint64 toMs)
{
    qint64 run = 0;
    qint64 longest = 0;
    for (qint64 at = fromMs; at + 50 <= toMs; at += 50) {
        const bool silent = measureLevel(slicePcm(pcm, at, at + 50)).peakDbfs < LoudDbfs;
        run = silent ? run + 50 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

void TestMediaPlayerReal::loopsWithoutAGapUntilStopped_data()
{
    QTest::addColumn<QString>("role");
    QTest::newRow("wav made by sox") << QStringLiteral("tone.wav");
    QTest::newRow("built-in alarm mp3") << QStringLiteral("builtin");
    QTest::newRow("MIDI tune") << QStringLiteral("tune.mid");
}

// An alarm's sound goes on past the file's end, from its beginning again, until it is stopped;
// a start after looping is switched off plays the file once.
void TestMediaPlayerReal::loopsWithoutAGapUntilStopped()
{
    QFETCH(QString, role);
    const QString path = file(role);
    const QByteArray file = decoded(path);
    const auto sound = findSound(file, LoudDbfs);
    QVERIFY(sound);
    // The loop adds no pause of its own: none longer than the file's own, or than its silent
    // end and beginning together, where one play meets the next.
    const qint64 fileMs = pcmDurationMs(file);
    const qint64 allowedMs = std::max(longestSilenceMs(file, sound->startMs, sound->endMs),
                                      sound->startMs + (fileMs - sound->endMs)) +
                             100;

    m_player->setLooping(true);
    m_player->SetPlayerFile(path);
    m_player->StartPlayer();
    QVERIFY(m_pulse.waitForSound(LoudDbfs, 5000));
    // Two and a half plays of the file, from the onset.
    const qint64 listenMs = fileMs * 5 / 2;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QByteArray pcm = m_pulse.capturedPcm();
            const auto onset = findSound(pcm, LoudDbfs);
            return onset && pcmDurationMs(pcm) >= onset->startMs + listenMs;
        },
        int(listenMs) + 10000));
    const QByteArray pcm = m_pulse.capturedPcm();
    const qint64 onsetMs = findSound(pcm, LoudDbfs)->startMs;
    const qint64 silenceMs = longestSilenceMs(pcm, onsetMs, onsetMs + listenMs);
    QVERIFY2(silenceMs <= allowedMs,
             qPrintable(QStringLiteral("a silence of %1 ms in the loop, %2 ms allowed")
                            .arg(silenceMs)
                            .arg(allowedMs)));
    m_player->StopPlayer();
    QVERIFY(m_pulse.waitForSilence(SilentDbfs, 300, 2000));

    m_pulse.clear();
    m_player->setLooping(false);
    m_player->StartPlayer();
    expectSameSoundAs(path, listenToWholeSound(int(fileMs) + 5000));
}

void TestMediaPlayerReal::staysSilentAfterStop_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("thenStarts");
    QTest::newRow("stop") << QStringList{kStop} << QStringLiteral("long.wav");
    QTest::newRow("stop, rewind") << QStringList{kStop, kRewind} << QString();
    QTest::newRow("another file, clear flag, stop")
        << QStringList{QStringLiteral("set tone.wav"), kClearFlag, kStop}
        << QStringLiteral("tone.wav");
    QTest::newRow("empty path") << QStringList{kSetNone} << QString();
}

void TestMediaPlayerReal::staysSilentAfterStop()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, thenStarts);

    run({QStringLiteral("set long.wav"), QStringLiteral("start")});
    QVERIFY(m_pulse.waitForSound(LoudDbfs, 5000));
    run(steps);
    QVERIFY2(m_pulse.waitForSilence(SilentDbfs, 300, 1500), "not silenced");
    m_pulse.clear();
    // The six-second file would still be sounding here.
    QVERIFY2(!m_pulse.waitForSound(SilentDbfs, 1000), "sounds again without a start");

    if (thenStarts.isEmpty())
        return;
    m_pulse.clear();
    m_player->StartPlayer();
    if (thenStarts == QLatin1String("long.wav")) {
        // Only that the file stayed set is at stake here, not six more seconds of it.
        QVERIFY2(m_pulse.waitForSound(LoudDbfs, 5000), "the file is gone after stop");
        return;
    }
    expectSameSoundAs(file(thenStarts), listenToWholeSound(5000));
}

void TestMediaPlayerReal::reportsUnplayableFileOncePerStart_data()
{
    QTest::addColumn<QString>("role");
    // A file that is not there is told apart: the alarm says so, while one that fails is
    // replaced without a word.
    QTest::addColumn<bool>("missing");
    QTest::newRow("random bytes named .mp3") << QStringLiteral("corrupt.mp3") << false;
    QTest::newRow("empty file") << QStringLiteral("empty.mp3") << false;
    QTest::newRow("WAV without samples") << QStringLiteral("no samples.wav") << false;
    QTest::newRow("missing file") << QStringLiteral("missing.mp3") << true;
    QTest::newRow("random bytes named .mid") << QStringLiteral("corrupt.mid") << false;
    QTest::newRow("MIDI file without notes") << QStringLiteral("no notes.mid") << false;
    QTest::newRow("FIFO named .wav") << QStringLiteral("noc.wav") << true;
}

void TestMediaPlayerReal::reportsUnplayableFileOncePerStart()
{
    QFETCH(QString, role);
    QFETCH(bool, missing);
    const QString path = file(role);
    QSignalSpy unplayable(m_player.get(), &platform::MediaPlayer::playbackFailed);
    QSignalSpy notThere(m_player.get(), &platform::MediaPlayer::fileMissing);
    QSignalSpy& failed = missing ? notThere : unplayable;
    QSignalSpy& never = missing ? unplayable : notThere;

    m_player->SetPlayerFile(path);
    m_player->ClearPlayerFlag();
    m_player->StopPlayer();
    QCOMPARE(int(failed.count()), 0);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        m_player->StartPlayer();
        QTRY_COMPARE_WITH_TIMEOUT(int(failed.count()), attempt, 5000);
        // Late duplicate reports from the backend would arrive within this time.
        QVERIFY(!m_pulse.waitForSound(SilentDbfs, 700));
        QCOMPARE(int(failed.count()), attempt);
        QCOMPARE(failed.last().value(0).toString(), path);
        QCOMPARE(int(never.count()), 0);
    }

    m_player->StopPlayer();
    m_player->RewindPlayer();
    expectRecovery();
}

void TestMediaPlayerReal::callsWithoutPlayableFileStaySilent_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("empty path, start") << QStringList{kSetNone, kStart};
    QTest::newRow("file replaced by empty path, start")
        << QStringList{QStringLiteral("set tone.wav"), kSetNone, kClearFlag, kStart};
    QTest::newRow("file set and prepared, no start")
        << QStringList{QStringLiteral("set tone.wav"), kPrepare, kClearFlag, kStop};
    QTest::newRow("no file ever: every call")
        << QStringList{kRewind, kStop, kStart, kClearFlag, kStart, kRewind, kStop};
}

void TestMediaPlayerReal::callsWithoutPlayableFileStaySilent()
{
    QFETCH(QStringList, steps);
    QSignalSpy failed(m_player.get(), &platform::MediaPlayer::playbackFailed);

    run(steps);
    QVERIFY2(!m_pulse.waitForSound(SilentDbfs, 1000), "sound without a file");
    QCOMPARE(int(failed.count()), 0);

    expectRecovery();
}

namespace {

QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(5000);
    return QString::fromLocal8Bit(process.readAll());
}

qint64 cpuMs()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return qint64(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

void TestMediaPlayerReal::namesItsStreamForItsRole_data()
{
    QTest::addColumn<platform::MediaPlayer::Role>("role");
    QTest::addColumn<QString>("mediaRole");
    QTest::newRow("ring") << platform::MediaPlayer::Role::Alarm << QStringLiteral("alarm");
    // Its own: the level a mixer keeps for it is not the ring's.
    QTest::newRow("preview") << platform::MediaPlayer::Role::Preview << QStringLiteral("music");
}

// Mixers list each stream as "Zegarnik" with its icon, under its role: never the ring's role
// for a preview, which the server would then give the ring's level.
void TestMediaPlayerReal::namesItsStreamForItsRole()
{
    QFETCH(platform::MediaPlayer::Role, role);
    QFETCH(QString, mediaRole);
    m_player->setRole(role);
    m_player->SetPlayerFile(file(QStringLiteral("long.wav")));
    m_player->StartPlayer();
    QVERIFY(m_pulse.waitForSound(LoudDbfs, 5000));
    const QString inputs = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    for (const QString& property : {QStringLiteral("application.name = \"Zegarnik\""),
                                    QStringLiteral("application.icon_name = \"zegarnik\""),
                                    QStringLiteral("media.role = \"%1\"").arg(mediaRole)})
        QVERIFY2(inputs.contains(property), qPrintable(inputs));
    QCOMPARE(int(inputs.count(QStringLiteral("media.role = "))), 1);
    m_player->StopPlayer();
}

// The state tells whether the sound is heard: a device that stops taking it, or a server that goes,
// leaves it stalled for the ring to start again. Without a server a start waits, says so once,
// and costs nothing; it sounds by itself within 3 s of the server's return.
void TestMediaPlayerReal::followsItsStreamAndTheServer()
{
    using State = platform::MediaPlayer::State;
    QSignalSpy unavailable(m_player.get(), &platform::MediaPlayer::soundUnavailable);
    QSignalSpy failed(m_player.get(), &platform::MediaPlayer::playbackFailed);
    m_player->setLooping(true);
    m_player->SetPlayerFile(file(QStringLiteral("tone.wav")));
    QCOMPARE(m_player->state(), State::Idle);
    m_player->StartPlayer();
    QVERIFY(m_player->state() != State::Idle);
    QVERIFY(m_pulse.waitForSound(LoudDbfs, 5000));
    QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), State::Sounding, 2000);

    // The device stops taking sound while the stream stays (pactl has no command that kills a
    // stream alone): the sound stalls.
    const QString sink = m_pulse.sinkName();
    QCOMPARE(pactl({QStringLiteral("suspend-sink"), sink, QStringLiteral("1")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), State::Stalled, 3000);
    QCOMPARE(pactl({QStringLiteral("suspend-sink"), sink, QStringLiteral("0")}), QString());
    m_pulse.clear();
    m_player->StopPlayer();
    m_player->RewindPlayer();
    m_player->StartPlayer();
    QVERIFY2(m_pulse.waitForSound(LoudDbfs, 3000), "not heard again after the stall");
    QCOMPARE(int(unavailable.count()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), State::Sounding, 2000);

    QVERIFY2(m_pulse.killServer(SIGKILL), qPrintable(m_pulse.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), State::Stalled, 3000);
    QCOMPARE(int(unavailable.count()), 0);

    m_player->StopPlayer();
    m_player->RewindPlayer();
    m_player->StartPlayer();
    QTRY_COMPARE_WITH_TIMEOUT(int(unavailable.count()), 1, 3000);
    QCOMPARE(m_player->state(), State::WaitingForOutput);
    const qint64 cpuBefore = cpuMs();
    const int threadsBefore = threadCount();
    QTest::qWait(3000);
    // A second a try, each a few syscalls: far below any busy loop.
    const qint64 cpu = cpuMs() - cpuBefore;
    QVERIFY2(cpu < 300,
             qPrintable(QStringLiteral("%1 ms of CPU in 3 s without a server").arg(cpu)));
    QCOMPARE(threadCount(), threadsBefore);
    QCOMPARE(int(unavailable.count()), 1);
    QCOMPARE(m_player->state(), State::WaitingForOutput);

    m_pulse.clear();
    QVERIFY2(m_pulse.startServerAgain(), qPrintable(m_pulse.errorString()));
    QVERIFY2(m_pulse.waitForSound(LoudDbfs, 3000), "not heard within 3 s of the server's return");
    QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), State::Sounding, 2000);
    QCOMPARE(int(failed.count()), 0);
    m_player->StopPlayer();
    QCOMPARE(m_player->state(), State::Idle);
    m_player->setLooping(false);
}

QTEST_GUILESS_MAIN(TestMediaPlayerReal)
#include "tst_mediaplayer_real.moc"
