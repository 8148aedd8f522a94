/*
 * Checks that SoundFileReader reads each kind of file at the same loudness as a reference tone.
 * initTestCase makes a one-second 16-bit stereo sine with sox, reads it back through the reader
 * and keeps its RMS level in m_toneDbfs. Each data row then re-encodes that tone with sox, ffmpeg
 * or lame, reads the new file with decode, cuts the first two channels between WindowFrom and
 * WindowTo with frontPair and compares their level with the reference within the row's tolerance.
 * initTestCase must run first, because every row reads m_tone and m_toneDbfs, and all files live
 * in m_dir.
 */
#include "platform/sound/soundfilereader.h"
#include "support/pulsefixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using testsupport::measureLevel;

namespace {

// The tone every file holds: 1 kHz at half of full scale (RMS about -9 dBFS), one second long.
constexpr double ToneSeconds = 1.0;
// Measured away from the ends, past any encoder's delay and padding.
constexpr double WindowFrom = 0.3;
constexpr double WindowTo = 0.8;

// Samples are interleaved, one per channel per frame, exactly as the reader writes them.
struct Decoded
{
    int sampleRate = 0;
    int channels = 0;
    std::vector<qint16> samples;
    // With zero channels this gives 0 rather than dividing by zero; for example, 88200 samples in
    // 2 channels are 44100 frames.
    qint64 frames() const { return channels ? qint64(samples.size()) / channels : 0; }
};

// The whole file as the player reads it.
std::optional<Decoded> decode(const QString& path)
{
    const std::unique_ptr<SoundFileReader> reader = SoundFileReader::open(path);
    // A file the reader refuses yields nullopt, which the test reports as a refusal rather than as
    // a wrong level.
    if (!reader)
        return std::nullopt;
    Decoded decoded{reader->sampleRate(), reader->channels(), {}};
    constexpr qint64 block = 4096;
    for (;;) {
        const size_t at = decoded.samples.size();
        // Makes room for a full block of frames, then shrinks to what read actually returned. A
        // last read of 1000 stereo frames keeps 2000 new samples. A read of 0 frames ends the
        // file.
        decoded.samples.resize(at + size_t(block * decoded.channels));
        const qint64 got = reader->read(decoded.samples.data() + at, block);
        decoded.samples.resize(at + size_t(got * decoded.channels));
        if (got == 0)
            return decoded;
    }
}

// The front left and right channels (a mono file's one channel on both) from fromSeconds to
// toSeconds, as interleaved 16-bit stereo.
QByteArray frontPair(const Decoded& decoded, double fromSeconds, double toSeconds)
{
    // Frame indices come from the file's own rate, so the window covers the same seconds at any
    // rate: at 44100 Hz it is 13230 to 35280, and at 96000 Hz it is 28800 to 76800.
    const qint64 from = qint64(fromSeconds * decoded.sampleRate);
    // The end is clamped to the frames read, so a short file gives a shorter window instead of
    // reading past the buffer.
    const qint64 to = std::min(qint64(toSeconds * decoded.sampleRate), decoded.frames());
    QByteArray pcm;
    for (qint64 frame = from; frame < to; ++frame) {
        const qint16* at = decoded.samples.data() + frame * decoded.channels;
        // A mono file repeats channel 0. Multichannel files take channels 0 and 1, which is where
        // the rows below put the tone.
        const qint16 pair[2] = {at[0], at[decoded.channels > 1 ? 1 : 0]};
        pcm.append(reinterpret_cast<const char*>(pair), sizeof pair);
    }
    return pcm;
}

} // namespace

// Every kind of file the file dialog offers, written by Debian's own encoders, is read by the
// player at the level the file holds.
class TestSoundFormats final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void heardAtItsOwnLevel_data();
    void heardAtItsOwnLevel();

private:
    bool encode(const QString& program, const QStringList& arguments);

    QTemporaryDir m_dir;
    QString m_tone;
    // The reference level is measured through the same reader and window as every row, so each row
    // is compared with it rather than with a fixed number.
    double m_toneDbfs = 0;
};

void TestSoundFormats::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tone = m_dir.filePath(QStringLiteral("tone16.wav"));
    // sox -n takes no input and synthesizes the sine into a 44100 Hz, 2-channel, 16-bit file.
    QVERIFY(encode(QStringLiteral("sox"),
                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                    QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                    QStringLiteral("16"), m_tone, QStringLiteral("synth"),
                    QString::number(ToneSeconds), QStringLiteral("sine"), QStringLiteral("1000"),
                    QStringLiteral("vol"), QStringLiteral("0.5")}));
    const auto tone = decode(m_tone);
    QVERIFY(tone);
    m_toneDbfs = measureLevel(frontPair(*tone, WindowFrom, WindowTo)).rmsDbfs;
    // The 16-bit file itself: a sine at half of full scale.
    QVERIFY2(qAbs(m_toneDbfs - -9.03) < 0.1, qPrintable(QString::number(m_toneDbfs)));
}

// Merges stdout and stderr so that one readAll captures all the failure output. It returns false
// on a 30-second timeout, a crash or a nonzero exit. The logged command is cut to 300 characters
// because the %comment argument is 100000 characters long.
bool TestSoundFormats::encode(const QString& program, const QStringList& arguments)
{
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::MergedChannels);
    encoder.start(program, arguments);
    if (!encoder.waitForFinished(30000) || encoder.exitStatus() != QProcess::NormalExit ||
        encoder.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(QLatin1Char(' ')).left(300)
                             << "failed:" << encoder.errorString() << encoder.readAll();
        return false;
    }
    return true;
}

void TestSoundFormats::heardAtItsOwnLevel_data()
{
    // The encoder and its arguments: %in is the 16-bit tone, %out the file made.
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("suffix");
    // How far its level may lie from the 16-bit tone's, in dB.
    QTest::addColumn<double>("toleranceDb");

    // These rows get a wav suffix and may lie 0.5 dB from the reference; mp3 rows get 2 dB.
    const auto lossless = [](const char* name, const char* encoder, const char* arguments) {
        QTest::newRow(name) << encoder << arguments << "wav" << 0.5;
    };
    const auto mp3 = [](const char* name, const char* encoder, const char* arguments) {
        QTest::newRow(name) << encoder << arguments << "mp3" << 2.0;
    };
    lossless("PCM 8 bit, sox", "sox", "%in -e unsigned-integer -b 8 %out");
    lossless("PCM 16 bit, ffmpeg", "ffmpeg", "-i %in -c:a pcm_s16le %out");
    lossless("PCM 24 bit, sox", "sox", "%in -e signed-integer -b 24 %out");
    lossless("PCM 24 bit, ffmpeg", "ffmpeg", "-i %in -c:a pcm_s24le %out");
    lossless("PCM 32 bit, sox", "sox", "%in -e signed-integer -b 32 %out");
    lossless("PCM 32 bit, ffmpeg", "ffmpeg", "-i %in -c:a pcm_s32le %out");
    lossless("float, sox", "sox", "%in -e floating-point -b 32 %out");
    lossless("float, ffmpeg", "ffmpeg", "-i %in -c:a pcm_f32le %out");
    lossless("double, sox", "sox", "%in -e floating-point -b 64 %out");
    lossless("double, ffmpeg", "ffmpeg", "-i %in -c:a pcm_f64le %out");
    lossless("mu-law, sox", "sox", "%in -e mu-law %out");
    lossless("mu-law, ffmpeg", "ffmpeg", "-i %in -c:a pcm_mulaw %out");
    lossless("A-law, sox", "sox", "%in -e a-law %out");
    lossless("A-law, ffmpeg", "ffmpeg", "-i %in -c:a pcm_alaw %out");
    lossless("IMA ADPCM, sox", "sox", "%in -e ima-adpcm %out");
    lossless("IMA ADPCM, ffmpeg", "ffmpeg", "-i %in -c:a adpcm_ima_wav %out");
    lossless("MS ADPCM, sox", "sox", "%in -e ms-adpcm %out");
    lossless("MS ADPCM, ffmpeg", "ffmpeg", "-i %in -c:a adpcm_ms %out");
    // pan places input channels 0 and 1 as front left and right of a 5.1 layout, so frontPair
    // finds the tone in the first two channels.
    lossless("extensible 5.1, 16 bit, ffmpeg", "ffmpeg",
             "-i %in -af pan=5.1|FL=c0|FR=c1 -c:a pcm_s16le %out");
    lossless("extensible 5.1, float, ffmpeg", "ffmpeg",
             "-i %in -af pan=5.1|FL=c0|FR=c1 -c:a pcm_f32le %out");
    // remix keeps the tone in channels 1 and 2 and adds two silent ones, making four channels.
    lossless("extensible quad, 24 bit, sox", "sox", "%in -b 24 %out remix 1 2 0 0");
    // Resampled files are checked through frontPair, which scales the window by the decoded rate.
    lossless("96 kHz, 24 bit, sox", "sox", "%in -b 24 %out rate 96000");
    lossless("192 kHz, float, sox", "sox", "%in -e floating-point -b 32 %out rate 192000");
    lossless("192 kHz, 32 bit, ffmpeg", "ffmpeg", "-i %in -ar 192000 -c:a pcm_s32le %out");
    mp3("MPEG 1, lame", "lame", "--quiet -b 128 %in %out");
    mp3("MPEG 2, lame", "lame", "--quiet -b 64 --resample 22.05 %in %out");
    mp3("MPEG 2.5, lame", "lame", "--quiet -b 32 --resample 11.025 %in %out");
    mp3("VBR, lame", "lame", "--quiet -V 2 %in %out");
    mp3("MPEG 1, ffmpeg with its ID3v2 tag", "ffmpeg",
        "-i %in -c:a libmp3lame -b:a 192k -metadata title=Budzik %out");
    mp3("large ID3v2 tag, lame", "lame", "--quiet -b 128 --add-id3v2 --tc %comment %in %out");
}

void TestSoundFormats::heardAtItsOwnLevel()
{
    QFETCH(QString, encoder);
    QFETCH(QString, arguments);
    QFETCH(QString, suffix);
    QFETCH(double, toleranceDb);
    // The data tag becomes the file name; for example, "PCM 8 bit, sox" gives "PCM_8_bit_sox.wav".
    const QString out = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag())
                                           .replace(QLatin1Char(' '), QLatin1Char('_'))
                                           .remove(QLatin1Char(',')) +
                                       QLatin1Char('.') + suffix);
    QStringList args;
    // -v error limits ffmpeg's output to errors, and -y lets it write over an existing file.
    if (encoder == QLatin1String("ffmpeg"))
        args << QStringLiteral("-v") << QStringLiteral("error") << QStringLiteral("-y");
    // Arguments are split on single spaces, so no argument in a row may contain a space.
    for (const QString& argument : arguments.split(QLatin1Char(' '))) {
        if (argument == QLatin1String("%in"))
            args << m_tone;
        else if (argument == QLatin1String("%out"))
            args << out;
        else if (argument == QLatin1String("%comment"))
            // A tag of some 200 kB before the first frame.
            args << QString(100000, QLatin1Char('z'));
        else
            args << argument;
    }
    QVERIFY(encode(encoder, args));

    const auto decoded = decode(out);
    QVERIFY2(decoded, "the player's reader refuses the file");
    // A decoder that stops early fails here: 44100 frames at 44100 Hz is 1.0 s, and anything at or
    // below 0.95 s is rejected.
    const double seconds = double(decoded->frames()) / decoded->sampleRate;
    QVERIFY2(seconds > ToneSeconds - 0.05, qPrintable(QStringLiteral("%1 s read").arg(seconds)));
    const double dbfs = measureLevel(frontPair(*decoded, WindowFrom, WindowTo)).rmsDbfs;
    const QString message = QStringLiteral("%1 Hz, %2 channels, heard at %3 dBFS; the 16-bit "
                                           "tone at %4 dBFS")
                                .arg(decoded->sampleRate)
                                .arg(decoded->channels)
                                .arg(dbfs, 0, 'f', 2)
                                .arg(m_toneDbfs, 0, 'f', 2);
    qInfo().noquote() << QTest::currentDataTag() << message;
    // Only the difference from the reference counts, so an encoder's level drift is judged against
    // what the 16-bit file itself reads as.
    QVERIFY2(qAbs(dbfs - m_toneDbfs) <= toleranceDb, qPrintable(message));
}

QTEST_GUILESS_MAIN(TestSoundFormats)
#include "tst_sound_formats.moc"
