#include "platform/impl/soundfilereader.h"

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

std::unique_ptr<SoundFileReader> SoundFileReader::open(const QString& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return nullptr;
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.frames == 0) {
        sf_close(file);
        return nullptr;
    }
    return std::unique_ptr<SoundFileReader>(
        new SoundFileReader(file, info.samplerate, info.channels));
}

SoundFileReader::SoundFileReader(SNDFILE* file, int sampleRate, int channels)
    : m_file(file), m_sampleRate(sampleRate), m_channels(channels)
{
}

SoundFileReader::~SoundFileReader()
{
    sf_close(m_file);
}

namespace {

qint16 toSample(float value)
{
    // A float file may hold anything: beyond full scale is clipped, not-a-number is silence.
    if (std::isnan(value))
        return 0;
    const long scaled = std::lrint(std::clamp(value, -1.0f, 1.0f) * 32768.0f);
    return qint16(std::min(scaled, 32767L));
}

} // namespace

qint64 SoundFileReader::read(qint16* samples, qint64 frames)
{
    // Read as floating point, since libsndfile's integer reads leave float and double files
    // unscaled (about -123 dBFS). Never normalised: a quiet file stays quiet.
    m_buffer.resize(size_t(frames * m_channels));
    const sf_count_t got = sf_readf_float(m_file, m_buffer.data(), frames);
    if (got <= 0)
        return 0;
    std::transform(m_buffer.begin(), m_buffer.begin() + got * m_channels, samples, toSample);
    return got;
}

bool SoundFileReader::rewind()
{
    return sf_seek(m_file, 0, SEEK_SET) == 0;
}
