#include "platform/sound/miditune.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QtEndian>

#include <fluidsynth.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace midi {

namespace {

// FluidSynth's own 0.2 leaves a General MIDI tune 10 to 45 dB below full scale, depending on its
// velocities and how many instruments play at once; a soft piano has to wake somebody too. Loud
// tunes go over the top with this and are held down by the limiter below.
constexpr double kGain = 8.0; // +32 dB
// The limiter's ceiling, -1 dBFS: it never lets a sample past it, so nothing clips or wraps.
constexpr float kCeiling = 0.891f;
// After a loud peak the gain comes back over about this long, too slowly to be heard pumping.
constexpr double kReleaseSeconds = 0.8;
constexpr int kBlock = 512;
// Notes ring on after the last event; the reverb a moment longer than the last voice.
constexpr qint64 kReverbTailFrames = Tune::kSampleRate / 4;
constexpr qint64 kMaxTailFrames = 3 * Tune::kSampleRate;

// FluidSynth brings some thirty libraries with it (SDL, JACK, readline, Wayland...). Opened only
// when a MIDI tune loads, they cost the start and every day without MIDI nothing.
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
    decltype(&::fluid_synth_get_active_voice_count) fluid_synth_get_active_voice_count = nullptr;
    decltype(&::new_fluid_player) new_fluid_player = nullptr;
    decltype(&::delete_fluid_player) delete_fluid_player = nullptr;
    decltype(&::fluid_player_add_mem) fluid_player_add_mem = nullptr;
    decltype(&::fluid_player_play) fluid_player_play = nullptr;
    decltype(&::fluid_player_set_loop) fluid_player_set_loop = nullptr;
    decltype(&::fluid_player_get_status) fluid_player_get_status = nullptr;
    decltype(&::fluid_synth_write_float) fluid_synth_write_float = nullptr;
    decltype(&::fluid_player_stop) fluid_player_stop = nullptr;
    decltype(&::fluid_set_log_function) fluid_set_log_function = nullptr;
    bool loaded = false;
};

const FluidSynth& fluidSynth()
{
    static const FluidSynth loaded = [] {
        FluidSynth api;
        QLibrary library(QStringLiteral("fluidsynth"), 3);
        if (!library.load())
            return api;
        bool all = true;
        const auto resolve = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                library.resolve(name));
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
        resolve(api.fluid_synth_get_active_voice_count, "fluid_synth_get_active_voice_count");
        resolve(api.new_fluid_player, "new_fluid_player");
        resolve(api.delete_fluid_player, "delete_fluid_player");
        resolve(api.fluid_player_add_mem, "fluid_player_add_mem");
        resolve(api.fluid_player_play, "fluid_player_play");
        resolve(api.fluid_player_set_loop, "fluid_player_set_loop");
        resolve(api.fluid_player_get_status, "fluid_player_get_status");
        resolve(api.fluid_synth_write_float, "fluid_synth_write_float");
        resolve(api.fluid_player_stop, "fluid_player_stop");
        resolve(api.fluid_set_log_function, "fluid_set_log_function");
        api.loaded = all;
        if (all) {
            for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
                api.fluid_set_log_function(level, nullptr, nullptr);
        }
        return api;
    }();
    return loaded;
}

// Reads a variable-length quantity; false when it runs past end or over four bytes.
bool readVarLen(const uchar*& at, const uchar* end, quint32& value)
{
    value = 0;
    for (int i = 0; i < 4 && at < end; ++i) {
        const uchar byte = *at++;
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// Walks one track's events to its end-of-track event, as FluidSynth's reader would.
bool scanTrack(const uchar* at, const uchar* end, bool& notes)
{
    uchar status = 0;
    quint32 value = 0;
    while (at < end) {
        if (!readVarLen(at, end, value) || at >= end)
            return false;
        if (*at & 0x80)
            status = *at++;
        else if (status == 0 || status >= 0xf0)
            return false; // data without a status to run on
        if (status == 0xff) {
            if (at >= end)
                return false;
            const uchar type = *at++;
            if (!readVarLen(at, end, value) || value > quint32(end - at))
                return false;
            at += value;
            if (type == 0x2f)
                return true;
        } else if (status == 0xf0 || status == 0xf7) {
            if (!readVarLen(at, end, value) || value > quint32(end - at))
                return false;
            at += value;
            status = 0;
        } else if (status > 0xf0) {
            return false;
        } else {
            const int kind = status & 0xf0;
            const int size = kind == 0xc0 || kind == 0xd0 ? 1 : 2;
            if (end - at < size)
                return false;
            if (kind == 0x90 && at[1] > 0)
                notes = true;
            at += size;
        }
    }
    return false;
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

bool hasNotes(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 size = bytes.size();
    if (size < 14 || !bytes.startsWith("MThd"))
        return false;
    const quint32 headerSize = qFromBigEndian<quint32>(data + 4);
    const int tracks = qFromBigEndian<quint16>(data + 10);
    if (headerSize < 6 || headerSize > quint32(size - 8) || tracks == 0 ||
        qFromBigEndian<quint16>(data + 12) == 0)
        return false;
    qint64 at = 8 + headerSize;
    int found = 0;
    bool notes = false;
    while (found < tracks && at + 8 <= size) {
        const quint32 length = qFromBigEndian<quint32>(data + at + 4);
        const bool track = std::equal(data + at, data + at + 4, "MTrk");
        at += 8;
        if (length > quint64(size - at))
            return false;
        if (track) {
            if (!scanTrack(data + at, data + at + length, notes))
                return false;
            ++found;
        }
        at += length;
    }
    return found == tracks && notes;
}

struct Tune::Parts
{
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
    float left[kBlock];
    float right[kBlock];
    // The limiter's peak envelope: instant on the way up, slow on the way down.
    float envelope = 0;
    float release = 0;
    qint64 tailFrames = 0;
    bool begun = false;
    bool ended = false;

    ~Parts()
    {
        const FluidSynth& fluid = fluidSynth();
        if (player) {
            fluid.fluid_player_stop(player);
            fluid.delete_fluid_player(player);
        }
        if (synth)
            fluid.delete_fluid_synth(synth);
        if (settings)
            fluid.delete_fluid_settings(settings);
        // The soundfont's samples leave holes in the heap that glibc keeps for later; a ring
        // happens once a day, so they go back to the system now.
        malloc_trim(0);
    }
};

std::unique_ptr<Tune> Tune::load(const QString& midiFile, const QString& soundFont)
{
    QFile in(midiFile);
    if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxFileBytes)
        return nullptr;
    return fromData(in.readAll(), soundFont);
}

std::unique_ptr<Tune> Tune::fromData(const QByteArray& data, const QString& soundFont)
{
    if (data.size() > kMaxFileBytes || !hasNotes(data))
        return nullptr;
    const FluidSynth& fluid = fluidSynth();
    if (!fluid.loaded)
        return nullptr;

    auto parts = std::make_unique<Parts>();
    parts->release = float(std::exp(-1.0 / (kReleaseSeconds * kSampleRate)));
    parts->settings = fluid.new_fluid_settings();
    if (!parts->settings)
        return nullptr;
    fluid_settings_t* settings = parts->settings;
    fluid.fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
    fluid.fluid_settings_setnum(settings, "synth.gain", kGain);
    fluid.fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid.fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid.fluid_settings_setint(settings, "synth.reverb.active", 1);
    // The whole General MIDI bank is 150 MiB; a tune loads only its own instruments.
    fluid.fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    parts->synth = fluid.new_fluid_synth(settings);
    if (!parts->synth ||
        fluid.fluid_synth_sfload(parts->synth, QFile::encodeName(soundFont).constData(), 1) ==
            FLUID_FAILED)
        return nullptr;
    parts->player = fluid.new_fluid_player(parts->synth);
    if (!parts->player ||
        fluid.fluid_player_add_mem(parts->player, data.constData(), size_t(data.size())) !=
            FLUID_OK ||
        fluid.fluid_player_play(parts->player) != FLUID_OK)
        return nullptr;
    return std::unique_ptr<Tune>(new Tune(std::move(parts)));
}

Tune::Tune(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}

Tune::~Tune() = default;

void Tune::setLooping(bool on)
{
    // FluidSynth counts the plays left, the one under way among them until it has begun.
    fluidSynth().fluid_player_set_loop(m_parts->player, on ? -1 : m_parts->begun ? 0 : 1);
}

qint64 Tune::render(qint16* out, qint64 frames)
{
    const FluidSynth& fluid = fluidSynth();
    Parts& p = *m_parts;
    qint64 done = 0;
    while (done < frames && !p.ended) {
        const bool playing = fluid.fluid_player_get_status(p.player) == FLUID_PLAYER_PLAYING;
        if (!playing && (p.tailFrames >= kMaxTailFrames ||
                         (p.tailFrames >= kReverbTailFrames &&
                          fluid.fluid_synth_get_active_voice_count(p.synth) == 0))) {
            p.ended = true;
            break;
        }
        const int count = int(std::min<qint64>(kBlock, frames - done));
        if (fluid.fluid_synth_write_float(p.synth, count, p.left, 0, 1, p.right, 0, 1) !=
            FLUID_OK) {
            p.ended = true;
            break;
        }
        p.begun = true;
        if (!playing)
            p.tailFrames += count;
        qint16* frame = out + done * kChannels;
        for (int i = 0; i < count; ++i, frame += kChannels) {
            const float level = std::max(std::fabs(p.left[i]), std::fabs(p.right[i]));
            p.envelope = std::max(level, p.envelope * p.release);
            const float gain = p.envelope > kCeiling ? kCeiling / p.envelope : 1.0f;
            frame[0] = qint16(std::lround(p.left[i] * gain * 32767.0f));
            frame[1] = qint16(std::lround(p.right[i] * gain * 32767.0f));
        }
        done += count;
    }
    return done;
}

} // namespace midi
