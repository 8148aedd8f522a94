/*
 * Opens sound files through libsndfile, by name or from a descriptor, and rejects any that no sink
 * could play. Each read takes float frames and turns them into clipped 16-bit samples. For a file
 * of more than two channels, make() gives every channel a gain pair from its position, and read()
 * applies these pairs to sum each frame into left and right.
 */
#include "platform/sound/soundfilereader.h"

#include <QFile>
#include <QString>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

// 1/√2, a gain of -3 dB: a channel sent to one side, or split over both, arrives at half power per
// side.
constexpr float kHalfPower = 0.70710678f;

// A channel's gain into left and right, by its place; the front pair passes unchanged.
std::array<float, 2> stereoGains(int position)
{
    switch (position) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
        return {1, 0};
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
        return {0, 1};
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
        return {kHalfPower, kHalfPower};
    // The low-frequency channel is left out of the stereo mix.
    case SF_CHANNEL_MAP_LFE:
        return {0, 0};
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        return {kHalfPower, 0};
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        return {0, kHalfPower};
    // Any other position goes half to each side.
    default:
        return {0.5f, 0.5f};
    }
}

// Without a channel mask, a WAV's channels lie in this order.
constexpr int kWaveOrder[] = {SF_CHANNEL_MAP_FRONT_LEFT,   SF_CHANNEL_MAP_FRONT_RIGHT,
                              SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_LFE,
                              SF_CHANNEL_MAP_REAR_LEFT,    SF_CHANNEL_MAP_REAR_RIGHT,
                              SF_CHANNEL_MAP_SIDE_LEFT,    SF_CHANNEL_MAP_SIDE_RIGHT};

qint16 toSample(float value)
{
    // A float file may hold anything: beyond full scale is clipped, not-a-number is silence.
    if (std::isnan(value))
        return 0;
    // Example: 1.0 scales to 32768, which the next line caps at 32767; -1.0 gives -32768
    // unchanged.
    const long scaled = std::lrint(std::clamp(value, -1.0f, 1.0f) * 32768.0f);
    return qint16(std::min(scaled, 32767L));
}

} // namespace

std::unique_ptr<SoundFileReader> SoundFileReader::open(const QString& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return nullptr;
    return make(file, info);
}

std::unique_ptr<SoundFileReader> SoundFileReader::fromDescriptor(int fd)
{
    SF_INFO info{};
    // The descriptor stays ours, so that it is closed once whatever libsndfile does.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    // make() closes the SNDFILE when it rejects the file but not the descriptor, which is closed
    // here instead.
    std::unique_ptr<SoundFileReader> reader = make(file, info);
    if (reader)
        reader->m_fd = fd;
    else
        ::close(fd);
    return reader;
}

std::unique_ptr<SoundFileReader> SoundFileReader::make(SNDFILE* file, const SF_INFO& info)
{
    // Rejected: no channels or more than eight, a rate under 1000 Hz, or no frames. The limit of
    // eight also keeps the copy from kWaveOrder below within its eight entries.
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.frames == 0) {
        sf_close(file);
        return nullptr;
    }
    auto reader =
        std::unique_ptr<SoundFileReader>(new SoundFileReader(file, info.samplerate, info.channels));
    if (info.channels > 2) {
        std::vector<int> positions(kWaveOrder, kWaveOrder + info.channels);
        // Replaces the WAV order with the file's own map when libsndfile has one; otherwise the
        // default order stands.
        sf_command(file, SFC_GET_CHANNEL_MAP_INFO, positions.data(),
                   int(positions.size() * sizeof(int)));
        for (int position : positions)
            reader->m_downmix.push_back(stereoGains(position));
    }
    return reader;
}

SoundFileReader::SoundFileReader(SNDFILE* file, int sampleRate, int fileChannels)
    : m_file(file), m_sampleRate(sampleRate), m_fileChannels(fileChannels)
{
}

SoundFileReader::~SoundFileReader()
{
    // The SNDFILE is closed before the descriptor it still reads through.
    sf_close(m_file);
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 SoundFileReader::read(qint16* samples, qint64 frames)
{
    // Read as floating point, since libsndfile's integer reads leave float and double files
    // unscaled (about -123 dBFS). Never normalised: a quiet file stays quiet.
    m_buffer.resize(size_t(frames * m_fileChannels));
    const sf_count_t got = sf_readf_float(m_file, m_buffer.data(), frames);
    if (got <= 0)
        return 0;
    if (m_downmix.empty()) {
        std::transform(m_buffer.begin(), m_buffer.begin() + got * m_fileChannels, samples,
                       toSample);
        return got;
    }
    // Example: a lone centre channel at 0.5 gives 0.5 × 0.7071 ≈ 0.354 on each side, which scales
    // to 11585.
    for (sf_count_t frame = 0; frame < got; ++frame) {
        const float* in = m_buffer.data() + frame * m_fileChannels;
        float left = 0;
        float right = 0;
        for (int channel = 0; channel < m_fileChannels; ++channel) {
            left += in[channel] * m_downmix[size_t(channel)][0];
            right += in[channel] * m_downmix[size_t(channel)][1];
        }
        samples[2 * frame] = toSample(left);
        samples[2 * frame + 1] = toSample(right);
    }
    return got;
}

bool SoundFileReader::rewind()
{
    // sf_seek returns the new frame offset, so 0 means back at the start; it returns -1 when it
    // fails.
    return sf_seek(m_file, 0, SEEK_SET) == 0;
}
