#pragma once

#include "platform/mediaplayer.h"

#include <QDeadlineTimer>

#include <memory>

class PulseConnection;
namespace sound {
class Feed;
struct HeldSound;
} // namespace sound

// Plays sound files through libpulse (which PipeWire's pipewire-pulse serves the same), on the
// connection it shares with the output floor. libsndfile decodes MP3 and WAV and FluidSynth
// synthesises MIDI, on threads of the player's own, into a buffer that the stream's write
// requests drain on the loop's thread; the window's thread only hands over requests and reads
// the state, and waits for nothing. Each stream names itself for the mixers: "Zegarnik" with
// its icon, the ring's with the role "alarm", the preview's with the role "music".
class PulseMediaPlayer final : public platform::MediaPlayer
{
    Q_OBJECT

public:
    explicit PulseMediaPlayer(PulseConnection& connection, QObject* parent = nullptr);
    // Never waits; threads still busy end by themselves.
    ~PulseMediaPlayer() override;

    void SetPlayerFile(const QString& path) override;
    void ClearPlayerFlag() override;
    void RewindPlayer() override;
    void StartPlayer() override;
    void StopPlayer() override;
    void setLooping(bool on) override;
    void prepareStart() override;
    void setRole(Role role) override;
    State state() const override;
    void holdInMemory(const QString& path) override;
    void releaseHeld() override;

    // At the program's end: stops, and waits until the stream is gone and the decoders have
    // ended, at most until the deadline. False when something is still stuck (an open on a
    // hung mount): the program then ends without running this object's destructor.
    bool finish(QDeadlineTimer deadline);

    struct Core;

private:
    void start();
    void release();
    bool isSounding() const;
    std::shared_ptr<sound::Feed> newFeed(const QString& path);
    void feedFailed(const sound::Feed* feed);

    PulseConnection& m_connection;
    std::shared_ptr<Core> m_core;
    QString m_path;
    bool m_looping = false;
    Role m_role = Role::Alarm;
    quint64 m_play = 0;
    std::shared_ptr<sound::Feed> m_feed;
    // Opened ahead of a due start, and dropped again when none follows.
    std::shared_ptr<sound::Feed> m_prepared;
    quint64 m_preparedCount = 0;
    QString m_holdPath;
    std::shared_ptr<const sound::HeldSound> m_held;
};
