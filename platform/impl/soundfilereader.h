#pragma once

#include <QtGlobal>
#include <memory>
#include <vector>

class QString;
typedef struct sf_private_tag SNDFILE;

// A sound file (WAV of any encoding libsndfile knows, MP3) decoded on demand by libsndfile into
// interleaved 16-bit samples at the file's own level. The player streams it; tests read it.
class SoundFileReader final
{
public:
    // Null when libsndfile cannot read the file, or it holds no sound a sink could play.
    static std::unique_ptr<SoundFileReader> open(const QString& path);
    ~SoundFileReader();
    Q_DISABLE_COPY_MOVE(SoundFileReader)

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    // Fills up to frames frames into samples; 0 at the file's end.
    qint64 read(qint16* samples, qint64 frames);
    // Back to the first frame; false when the file cannot seek.
    bool rewind();

private:
    SoundFileReader(SNDFILE* file, int sampleRate, int channels);

    SNDFILE* m_file;
    int m_sampleRate;
    int m_channels;
    // The frames of one read, as libsndfile gives them.
    std::vector<float> m_buffer;
};
