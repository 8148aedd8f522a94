/*
 * Checks what midi::Tune makes of MIDI files: a plain melody and General MIDI pieces of every
 * density come out loud without clipping, a looping tune plays on without a pause until looping is
 * switched off, a ten-minute tune renders in bounded memory, and broken files or a missing
 * soundfont load as nothing. Each test writes its bytes into the temporary directory, loads a Tune
 * from the file and renders it through renderAll or block by block. The file-local helpers then
 * judge the interleaved 16-bit stereo by peak, by the RMS of its sounding 50 ms windows and by its
 * longest silence. Memory is read from the process's own /proc/self/status.
 */
#include "platform/sound/miditune.h"
#include "support/midifile.h"
#include "support/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <vector>

namespace {

// A tune's whole sound, interleaved stereo; stops at maxSeconds for a tune that does not end.
std::vector<qint16> renderAll(midi::Tune& tune, int maxSeconds = 120)
{
    std::vector<qint16> pcm;
    constexpr qint64 block = 4096;
    const qint64 limit = qint64(maxSeconds) * midi::Tune::kSampleRate;
    qint64 frames = 0;
    while (frames < limit) {
        // The vector grows by one block before each call, so render always has room for a full
        // block; a short return means the tune has ended.
        pcm.resize(size_t(frames + block) * midi::Tune::kChannels);
        const qint64 got = tune.render(pcm.data() + frames * midi::Tune::kChannels, block);
        frames += got;
        if (got < block)
            break;
    }
    // Trims the unused rest of the last block. For example, a first call giving 4096 frames and a
    // second giving 1000 leaves 5096 frames times the channel count. At the limit the loop stops
    // even if the tune goes on.
    pcm.resize(size_t(frames) * midi::Tune::kChannels);
    return pcm;
}

double toDbfs(double amplitude)
{
    // The floor keeps log10 away from zero, so a silent buffer reads -180 dBFS rather than minus
    // infinity.
    return 20 * std::log10(std::max(amplitude, 1e-9));
}

double peakDbfs(const std::vector<qint16>& pcm)
{
    int peak = 0;
    for (qint16 v : pcm)
        peak = std::max(peak, std::abs(int(v)));
    // The peak is divided by 32768, so a sample of -32768 reads 0 dBFS and a peak of 29204 about
    // -1 dBFS.
    return toDbfs(peak / 32768.0);
}

// RMS of the 50 ms windows above -40 dBFS: how loud the tune is while it sounds.
double soundingRmsDbfs(const std::vector<qint16>& pcm)
{
    // One twentieth of the sample rate in frames, times the channel count because the samples are
    // interleaved: a 50 ms window.
    const size_t window = size_t(midi::Tune::kSampleRate / 20) * midi::Tune::kChannels;
    double squares = 0;
    size_t count = 0;
    for (size_t at = 0; at + window <= pcm.size(); at += window) {
        double sum = 0;
        int peak = 0;
        for (size_t i = at; i < at + window; ++i) {
            sum += double(pcm[i]) * pcm[i];
            peak = std::max(peak, std::abs(int(pcm[i])));
        }
        // Only windows whose peak clears -40 dBFS add to the sum, so rests between notes and the
        // tail do not lower the result. A last partial window is never read.
        if (toDbfs(peak / 32768.0) > -40) {
            squares += sum;
            count += window;
        }
    }
    // The mean square over the counted samples, relative to full scale squared, in decibels of
    // power. -200 stands for a tune with no window loud enough.
    return count ? 10 * std::log10(squares / double(count) / (32768.0 * 32768.0)) : -200;
}

// The longest run of silent 50 ms windows, in milliseconds.
qint64 longestSilenceMs(const std::vector<qint16>& pcm)
{
    const size_t window = size_t(midi::Tune::kSampleRate / 20) * midi::Tune::kChannels;
    qint64 run = 0, longest = 0;
    for (size_t at = 0; at + window <= pcm.size(); at += window) {
        int peak = 0;
        for (size_t i = at; i < at + window; ++i)
            peak = std::max(peak, std::abs(int(pcm[i])));
        // Each quiet window lengthens the run by 50 ms, and any loud window resets it to zero.
        run = toDbfs(peak / 32768.0) < -40 ? run + 50 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

qint64 statusKib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

// MIDI files synthesised into loud PCM by FluidSynth as they are read.
class TestMidiRendering final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes)
    {
        return writeTestFile(m_dir, name, bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Checked here, so a missing soundfont fails once with a clear message instead of as a
        // null load in every test.
        QVERIFY2(QFile::exists(midi::defaultSoundFont()), "the soundfont package is missing");
    }

    void melodyPlaysLoud()
    {
        const QString mid = write(QStringLiteral("melodia.mid"), makeMidiMelody());
        const auto tune = midi::Tune::load(mid);
        QVERIFY(tune);
        // As the player sets it before every start.
        tune->setLooping(false);
        const std::vector<qint16> pcm = renderAll(*tune);
        // Eight half-second notes and the tail: about four to eight seconds.
        const double seconds = double(pcm.size()) / midi::Tune::kChannels / midi::Tune::kSampleRate;
        QVERIFY2(seconds > 3.5 && seconds < 9, qPrintable(QString::number(seconds)));
        const double peak = peakDbfs(pcm);
        QVERIFY2(peak > -1.5 && peak < -0.5, qPrintable(QString::number(peak)));
        const double rms = soundingRmsDbfs(pcm);
        QVERIFY2(rms > -25, qPrintable(QString::number(rms)));
        // Read on after its end, the tune stays at its end.
        qint16 more[64];
        QCOMPARE(tune->render(more, 32), 0);
    }

    // One fixed gain for every tune, from a soft solo piano to a dense band. Loud enough to wake:
    // a peak at most 7 dB under the -1 dBFS ceiling, and RMS above -25 dBFS, which the alarm
    // tests count as loud. Never over that ceiling, so nothing clips or wraps.
    void generalMidiTunesRingLoudWithoutClipping_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QList<QList<int>> melody{{60}, {64}, {67}, {72}, {67}, {64}};
        QTest::newRow("soft solo piano") << makeMidiPiece({{0, 0, 49, melody}}, 12);
        QTest::newRow("soft strings") << makeMidiPiece({{0, 48, 49, {{60, 64, 67}}}}, 6);
        QTest::newRow("single loud note") << makeMidiPiece({{0, 0, 127, {{60}}}}, 2);
        QTest::newRow("full band with drums")
            << makeMidiPiece({{0, 0, 110, {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}}},
                              {1, 33, 120, {{36}, {33}, {29}}},
                              {2, 48, 100, {{72, 76, 79}}},
                              {3, 61, 120, {{72}, {74}, {76}}},
                              {9, 0, 127, {{36, 42}, {38, 42}, {36, 42, 49}}}},
                             12);
        QList<MidiPart> all;
        const int programs[] = {0, 16, 19, 48, 56, 61, 62, 80, 81, 29, 30, 24, 52, 73, 89, 90};
        for (int channel = 0; channel < 16; ++channel) {
            // Index 9 is the General MIDI percussion channel, so it gets drum notes instead of a
            // program's chord.
            if (channel == 9)
                all.append({9, 0, 127, {{35, 38, 49, 57, 42}}});
            else
                all.append({channel, programs[channel], 127, {{48 + channel, 55 + channel, 64}}});
        }
        QTest::newRow("sixteen channels at full velocity") << makeMidiPiece(all, 6);
    }
    void generalMidiTunesRingLoudWithoutClipping()
    {
        QFETCH(QByteArray, bytes);
        const auto tune = midi::Tune::load(write(QStringLiteral("gm.mid"), bytes));
        QVERIFY(tune);
        const std::vector<qint16> pcm = renderAll(*tune);
        const double peak = peakDbfs(pcm);
        const double rms = soundingRmsDbfs(pcm);
        const QString heard = QStringLiteral("peak %1 dBFS, RMS %2 dBFS").arg(peak).arg(rms);
        qInfo().noquote() << QTest::currentDataTag() << heard;
        // The ceiling is -1 dBFS; -0.9 leaves room for rounding in the synthesiser and in the
        // measurement.
        QVERIFY2(peak >= -8 && peak <= -0.9, qPrintable(heard));
        QVERIFY2(rms > -25, qPrintable(heard));
    }

    void loopsWithoutAGapUntilSwitchedOff()
    {
        const QString mid = write(QStringLiteral("petla.mid"), makeMidiMelody(4));
        const auto once = midi::Tune::load(mid);
        QVERIFY(once);
        // One whole non-looping play, tail included, from its own Tune, so the looping one below
        // starts from the beginning.
        const qint64 onceFrames = qint64(renderAll(*once).size()) / midi::Tune::kChannels;

        const auto tune = midi::Tune::load(mid);
        QVERIFY(tune);
        tune->setLooping(true);
        // Three and a half plays of the tune.
        std::vector<qint16> pcm(size_t(onceFrames * 7 / 2) * midi::Tune::kChannels);
        // A looping tune fills every frame asked of it. With onceFrames of 100000, for example,
        // the request is 350000 frames and the seam falls twice and a half within them.
        QCOMPARE(tune->render(pcm.data(), onceFrames * 7 / 2), onceFrames * 7 / 2);
        // The notes follow each other without a pause, over the loop's seam too.
        QVERIFY2(longestSilenceMs(pcm) == 0, qPrintable(QString::number(longestSilenceMs(pcm))));

        tune->setLooping(false);
        // After looping is switched off, only what is left of the current pass plays out, so the
        // rest is never longer than one play.
        const qint64 rest = qint64(renderAll(*tune).size()) / midi::Tune::kChannels;
        QVERIFY2(rest > 0 && rest <= onceFrames, qPrintable(QString::number(rest)));
    }

    // Synthesised as it is read: held whole, a 10-minute tune would take over 300 MB.
    void longTuneKeepsMemoryBounded()
    {
        const QString mid =
            write(QStringLiteral("dlugi.mid"), makeMidiPiece({{0, 0, 100, {{60}, {64}, {67}, {72}}},
                                                              {9, 0, 100, {{36, 42}, {38, 42}}}},
                                                             10 * 60 * 2));
        // Resets the peak so it tells what this tune costs.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // Writing 5 to clear_refs resets VmHWM, the peak resident size, to the present one.
        QVERIFY(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1);
        clear.close();
        const qint64 before = statusKib("VmHWM:");
        const auto tune = midi::Tune::load(mid);
        QVERIFY(tune);
        std::vector<qint16> block(size_t(4096) * midi::Tune::kChannels);
        qint64 frames = tune->render(block.data(), 4096);
        // Taken after the first block, so what the first render allocates is already counted in
        // the start figure.
        const qint64 started = statusKib("VmRSS:");
        qint64 got = 0;
        // render returns 0 once the tune has ended.
        while ((got = tune->render(block.data(), 4096)) > 0)
            frames += got;
        const qint64 ended = statusKib("VmRSS:");
        const qint64 peak = statusKib("VmHWM:");
        const QString figures =
            QStringLiteral("%1 s synthesised; RSS %2 KiB at the start, %3 KiB at the end, peak "
                           "%4 KiB over the %5 KiB before loading")
                .arg(frames / midi::Tune::kSampleRate)
                .arg(started)
                .arg(ended)
                .arg(peak - before)
                .arg(before);
        qInfo().noquote() << figures;
        QVERIFY2(frames >= qint64(10 * 60) * midi::Tune::kSampleRate, qPrintable(figures));
        // Over ten minutes of synthesis, resident memory may grow by less than 4 MiB.
        QVERIFY2(ended - started < 4 * 1024, qPrintable(figures));
        // The soundfont's directory and the two instruments' samples, nothing that grows.
        QVERIFY2(peak - before < 64 * 1024, qPrintable(figures));
    }

    void unplayableFilesGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("random bytes") << QByteArray::fromHex("00ff13371234abcdef0102030405060708");
        QTest::newRow("header only") << QByteArray::fromHex("4d546864000000060000000101e0");
        QTest::newRow("truncated track") << makeMidiMelody().left(40);
        QTest::newRow("no notes") << makeMidiMelody(0);
    }
    void unplayableFilesGiveNothing()
    {
        QFETCH(QByteArray, bytes);
        // The raw bytes must show no notes, and loading them from a file must give no tune either.
        QVERIFY(!midi::hasNotes(bytes));
        QVERIFY(!midi::Tune::load(write(QStringLiteral("zly.mid"), bytes)));
    }

    void missingSoundFontGivesNothing()
    {
        const QString mid = write(QStringLiteral("a.mid"), makeMidiMelody(2));
        QVERIFY(midi::hasNotes(makeMidiMelody(2)));
        // A tune that would play with the default soundfont still loads as nothing when it is
        // given a soundfont path that does not exist.
        QVERIFY(!midi::Tune::load(mid, m_dir.filePath(QStringLiteral("brak.sf2"))));
    }

    void midiFilesAreKnownByTheirName()
    {
        // The extension decides, in any case and as .mid or .midi; "mid" in the file name before
        // another extension does not count.
        QVERIFY(midi::isMidiPath(QStringLiteral("/x/Melodia.MID")));
        QVERIFY(midi::isMidiPath(QStringLiteral("/x/a.midi")));
        QVERIFY(!midi::isMidiPath(QStringLiteral("/x/mid.mp3")));
    }
};

QTEST_GUILESS_MAIN(TestMidiRendering)
#include "tst_midi_rendering.moc"
