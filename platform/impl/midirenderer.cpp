/*
 * Renders a MIDI file into a loud 16-bit stereo WAV with FluidSynth, which is loaded at run time
 * through QLibrary and reached only through the function table that fluidSynth() resolves.
 * renderToWav checks the file, builds settings, synth and player, and pulls fixed blocks of float
 * samples until the song has stopped and its tail has played, or a length cap is reached. It then
 * scales the samples so the loudest one reaches kTargetPeak, and writes a header and the samples
 * through QSaveFile. cachedRenderingPath names the output by a hash of the file's content, so a
 * caller can test for a rendering before asking for one.
 */
#include "platform/impl/midirenderer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

namespace midi {

namespace {

constexpr int kSampleRate = 44100;
// Frames per fluid_synth_write_float call, and also the step by which the tail after the song's
// end is counted down.
constexpr int kBlock = 1024;
// A MIDI file that loops or never ends still gives a rendering of bounded size.
constexpr qint64 kMaxSeconds = 10 * 60;
// Notes ring on after the last event; stop once that tail has died away.
constexpr int kTailSeconds = 3;
constexpr float kTargetPeak = 0.891f; // -1 dBFS
// Changing how files are rendered must not reuse old renderings.
constexpr char kRenderVersion[] = "fluidsynth-1";

// FluidSynth brings some thirty libraries with it (SDL, JACK, readline, Wayland...). Opened only
// when a MIDI file is rendered, they cost the start and every day without MIDI nothing.
struct FluidSynth
{
    decltype(&::new_fluid_settings) new_fluid_settings = nullptr;
    decltype(&::delete_fluid_settings) delete_fluid_settings = nullptr;
    decltype(&::fluid_settings_setnum) fluid_settings_setnum = nullptr;
    decltype(&::fluid_settings_setstr) fluid_settings_setstr = nullptr;
    decltype(&::fluid_settings_setint) fluid_settings_setint = nullptr;
    decltype(&::new_fluid_synth) new_fluid_synth = nullptr;
    decltype(&::delete_fluid_synth) delete_fluid_synth = nullptr;
    decltype(&::fluid_synth_sfload) fluid_synth_sfload = nullptr;
    decltype(&::new_fluid_player) new_fluid_player = nullptr;
    decltype(&::delete_fluid_player) delete_fluid_player = nullptr;
    decltype(&::fluid_player_add_mem) fluid_player_add_mem = nullptr;
    decltype(&::fluid_player_play) fluid_player_play = nullptr;
    decltype(&::fluid_player_get_status) fluid_player_get_status = nullptr;
    decltype(&::fluid_synth_write_float) fluid_synth_write_float = nullptr;
    decltype(&::fluid_player_stop) fluid_player_stop = nullptr;
    decltype(&::fluid_set_log_function) fluid_set_log_function = nullptr;
    bool loaded = false;
};

const FluidSynth& fluidSynth()
{
    // A function-local static is built once, with thread-safe initialisation, so concurrent
    // renderings share one load attempt; a failed load is kept as well, with loaded false.
    static const FluidSynth loaded = [] {
        FluidSynth api;
        // Asks for the library with major version 3; QLibrary's destructor leaves it loaded, so
        // the resolved pointers stay usable after this lambda returns.
        QLibrary library(QStringLiteral("fluidsynth"), 3);
        if (!library.load())
            return api;
        bool all = true;
        const auto resolve = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                library.resolve(name));
            // A single missing symbol makes loaded false, so renderToWav gives up before it calls
            // any pointer.
            all = all && function;
        };
        resolve(api.new_fluid_settings, "new_fluid_settings");
        resolve(api.delete_fluid_settings, "delete_fluid_settings");
        resolve(api.fluid_settings_setnum, "fluid_settings_setnum");
        resolve(api.fluid_settings_setstr, "fluid_settings_setstr");
        resolve(api.fluid_settings_setint, "fluid_settings_setint");
        resolve(api.new_fluid_synth, "new_fluid_synth");
        resolve(api.delete_fluid_synth, "delete_fluid_synth");
        resolve(api.fluid_synth_sfload, "fluid_synth_sfload");
        resolve(api.new_fluid_player, "new_fluid_player");
        resolve(api.delete_fluid_player, "delete_fluid_player");
        resolve(api.fluid_player_add_mem, "fluid_player_add_mem");
        resolve(api.fluid_player_play, "fluid_player_play");
        resolve(api.fluid_player_get_status, "fluid_player_get_status");
        resolve(api.fluid_synth_write_float, "fluid_synth_write_float");
        resolve(api.fluid_player_stop, "fluid_player_stop");
        resolve(api.fluid_set_log_function, "fluid_set_log_function");
        api.loaded = all;
        return api;
    }();
    return loaded;
}

// These are only reached after renderToWav has seen loaded true, so the delete functions they call
// are resolved.
struct SettingsDeleter
{
    void operator()(fluid_settings_t* s) const { fluidSynth().delete_fluid_settings(s); }
};
struct SynthDeleter
{
    void operator()(fluid_synth_t* s) const { fluidSynth().delete_fluid_synth(s); }
};
struct PlayerDeleter
{
    void operator()(fluid_player_t* p) const { fluidSynth().delete_fluid_player(p); }
};

void silenceFluidSynthLog()
{
    // Runs once per process and sets a null log function for each level.
    static const bool once = [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluidSynth().fluid_set_log_function(level, nullptr, nullptr);
        return true;
    }();
    Q_UNUSED(once);
}

// A 44-byte RIFF/WAVE header for PCM at kSampleRate, with 2 channels and 16 bits per sample.
QByteArray wavHeader(quint32 dataBytes)
{
    QByteArray header(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, header.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, header.data() + at); };
    auto putTag = [&](int at, const char* tag) { std::copy_n(tag, 4, header.data() + at); };
    putTag(0, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the samples.
    put32(4, 36 + dataBytes);
    putTag(8, "WAVE");
    putTag(12, "fmt ");
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, 2);
    put32(24, kSampleRate);
    // The byte rate is 44100 frames × 2 channels × 2 bytes = 176400; the block align below is
    // those 4 bytes per frame.
    put32(28, kSampleRate * 4);
    put16(32, 4);
    put16(34, 16);
    putTag(36, "data");
    put32(40, dataBytes);
    return header;
}

} // namespace

QString defaultSoundFont()
{
    return QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2");
}

bool isMidiPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mid") || suffix == QLatin1String("midi");
}

// The name is the first 32 hex digits (128 bits) of SHA-256 over kRenderVersion and the file's
// bytes, so a changed file or a new render version gets a new name; a file that cannot be opened
// hashes only the version.
QString cachedRenderingPath(const QString& midiFile)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(kRenderVersion));
    QFile file(midiFile);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                        QStringLiteral("/midi");
    return dir + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex().left(32)) +
           QStringLiteral(".wav");
}

bool renderToWav(const QString& midiFile, const QString& wavFile, const QString& soundFont)
{
    const FluidSynth& fluid = fluidSynth();
    if (!fluid.loaded)
        return false;
    silenceFluidSynthLog();
    QFile in(midiFile);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Anything bigger than this is no alarm melody.
    if (in.size() > 16 * 1024 * 1024)
        return false;
    const QByteArray data = in.readAll();
    // A Standard MIDI File starts with the 14-byte MThd chunk, which holds the tag, a length and
    // six header bytes.
    if (data.size() < 14 || !data.startsWith("MThd"))
        return false;

    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings(fluid.new_fluid_settings());
    if (!settings)
        return false;
    fluid.fluid_settings_setnum(settings.get(), "synth.sample-rate", kSampleRate);
    // Timing by samples makes the player advance with each rendered block instead of the wall
    // clock, so rendering can run faster than real time.
    fluid.fluid_settings_setstr(settings.get(), "player.timing-source", "sample");
    fluid.fluid_settings_setint(settings.get(), "synth.lock-memory", 0);
    fluid.fluid_settings_setint(settings.get(), "synth.reverb.active", 1);
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth(fluid.new_fluid_synth(settings.get()));
    if (!synth)
        return false;
    if (fluid.fluid_synth_sfload(synth.get(), QFile::encodeName(soundFont).constData(), 1) ==
        FLUID_FAILED)
        return false;
    std::unique_ptr<fluid_player_t, PlayerDeleter> player(fluid.new_fluid_player(synth.get()));
    if (!player ||
        fluid.fluid_player_add_mem(player.get(), data.constData(), size_t(data.size())) != FLUID_OK)
        return false;
    if (fluid.fluid_player_play(player.get()) != FLUID_OK)
        return false;

    std::vector<float> left(kBlock), right(kBlock);
    std::vector<float> samples; // interleaved
    // 600 s × 44100 = 26,460,000 frames; samples holds two floats per frame, so its size is halved
    // to count frames.
    const qint64 maxFrames = kMaxSeconds * kSampleRate;
    qint64 tailFrames = qint64(kTailSeconds) * kSampleRate;
    while (qint64(samples.size() / 2) < maxFrames) {
        // Once the player has stopped, more blocks are rendered for the tail: 132,300 frames
        // counted down 1,024 at a time give 130 more blocks (133,120 frames, about 3.02 s) before
        // the break.
        if (fluid.fluid_player_get_status(player.get()) != FLUID_PLAYER_PLAYING) {
            if (tailFrames <= 0)
                break;
            tailFrames -= kBlock;
        }
        if (fluid.fluid_synth_write_float(synth.get(), kBlock, left.data(), 0, 1, right.data(), 0,
                                          1) != FLUID_OK)
            return false;
        for (int i = 0; i < kBlock; ++i) {
            samples.push_back(left[size_t(i)]);
            samples.push_back(right[size_t(i)]);
        }
    }
    fluid.fluid_player_stop(player.get());

    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    if (peak < 1e-4f) // a file without notes would give a silent alarm
        return false;
    // For example, a loudest sample of 0.25 gives a gain of 0.891 / 0.25 = 3.564 for every sample.
    const float gain = kTargetPeak / peak;

    QByteArray pcm(qsizetype(samples.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Clamping keeps the rounded value within int16: 1.0 maps to 32767 and -1.0 to -32767.
        const float v = std::clamp(samples[i] * gain, -1.0f, 1.0f);
        qToLittleEndian(qint16(std::lround(v * 32767.0f)), pcm.data() + i * 2);
    }

    // The cache directory may not exist yet. QSaveFile writes to a temporary file and renames it
    // only on commit, so a failed write leaves nothing under wavFile.
    QDir().mkpath(QFileInfo(wavFile).absolutePath());
    QSaveFile out(wavFile);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The size fits in quint32: the cap ends at 25,840 blocks, which is 26,460,160 frames or
    // 105,840,640 bytes of PCM.
    out.write(wavHeader(quint32(pcm.size())));
    out.write(pcm);
    return out.commit();
}

} // namespace midi
