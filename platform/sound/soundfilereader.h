#pragma once

#include <QtGlobal>
#include <array>
#include <memory>
#include <vector>

class QString;
typedef struct sf_private_tag SNDFILE;
struct SF_INFO;

// A sound file (WAV of any encoding libsndfile knows, MP3) decoded on demand by libsndfile into
// interleaved 16-bit samples at the file's own level. The player streams it; tests read it.
// A file of more than two channels comes down to stereo, its front left and right unchanged:
// the sound server's own downmix would lower them by some 4 dB.
class SoundFileReader final
{
public:
    // Null when libsndfile cannot read the file, or it holds no sound a sink could play.
    static std::unique_ptr<SoundFileReader> open(const QString& path);
    // As open(), from a regular file's descriptor, which the reader then owns (closed also when
    // null is returned).
    static std::unique_ptr<SoundFileReader> fromDescriptor(int fd);
    ~SoundFileReader();
    Q_DISABLE_COPY_MOVE(SoundFileReader)

    int sampleRate() const { return m_sampleRate; }
    // Of the samples read: one or two.
    int channels() const { return m_downmix.empty() ? m_fileChannels : 2; }
    // Fills up to frames frames into samples; 0 at the file's end.
    qint64 read(qint16* samples, qint64 frames);
    // Back to the first frame; false when the file cannot seek.
    bool rewind();

private:
    SoundFileReader(SNDFILE* file, int sampleRate, int fileChannels);
    static std::unique_ptr<SoundFileReader> make(SNDFILE* file, const SF_INFO& info);

    SNDFILE* m_file;
    // The descriptor it was opened from, closed after the file; -1 when opened by name.
    int m_fd = -1;
    int m_sampleRate;
    int m_fileChannels;
    // For a file of more than two channels, each channel's gain into left and right.
    std::vector<std::array<float, 2>> m_downmix;
    // The frames of one read, as libsndfile gives them.
    std::vector<float> m_buffer;
};
