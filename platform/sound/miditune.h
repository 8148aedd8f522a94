#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A Standard MIDI File played through FluidSynth and a General MIDI soundfont, synthesised as it
// is read: memory stays the same for a tune of any length, and the first samples are there at
// once. GStreamer's own MIDI path plays far too quietly to wake anybody.
namespace midi {

// The soundfont used: Debian's FluidR3 General MIDI bank.
QString defaultSoundFont();

// True when the path names a MIDI file by its extension (.mid, .midi, any case).
bool isMidiPath(const QString& path);

// True when bytes are a Standard MIDI File whose every track reads to its end and which strikes
// at least one note; read without synthesising anything.
bool hasNotes(const QByteArray& bytes);

// One tune on its own synthesiser, 16-bit stereo at 44.1 kHz, at the fixed loud level of an
// alarm. Deleting it gives back the soundfont's memory.
class Tune final
{
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    // Null for a file that is not MIDI, is corrupt or strikes no note, or when FluidSynth or the
    // soundfont cannot be loaded. Reads the soundfont's directory, a few hundred milliseconds:
    // run it off the user-interface thread.
    static std::unique_ptr<Tune> load(const QString& midiFile,
                                      const QString& soundFont = defaultSoundFont());
    // As load(), from the file's bytes already read.
    static std::unique_ptr<Tune> fromData(const QByteArray& data,
                                          const QString& soundFont = defaultSoundFont());
    // Anything bigger than this is no alarm melody.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    ~Tune();
    Q_DISABLE_COPY_MOVE(Tune)

    // Writes up to frames interleaved frames into out and returns how many; fewer than asked,
    // down to none, only at the tune's end.
    qint64 render(qint16* out, qint64 frames);
    // While on, the tune starts again at its end, without a gap; while off, it plays to its end.
    void setLooping(bool on);

private:
    struct Parts;
    explicit Tune(std::unique_ptr<Parts> parts);

    std::unique_ptr<Parts> m_parts;
};

} // namespace midi
