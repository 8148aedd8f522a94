#pragma once

#include <QObject>
#include <QString>

namespace platform {

// The sound player. After StopPlayer it is silent until the next StartPlayer; StartPlayer after a
// new SetPlayerFile, or after StopPlayer and RewindPlayer, sounds the file from its beginning.
class MediaPlayer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~MediaPlayer() override = default;

    // Makes path the file to play (the empty text: no file); does not start it.
    virtual void SetPlayerFile(const QString& path) = 0;
    // Clears the player's auto-start flag, so a new file never starts by itself.
    virtual void ClearPlayerFlag() = 0;
    // Moves the play position to the beginning of the file.
    virtual void RewindPlayer() = 0;
    // Starts sounding the current file from the current position.
    virtual void StartPlayer() = 0;
    // Stops the sound and rewinds; the file stays.
    virtual void StopPlayer() = 0;
    // While on, a sounding file starts again from its beginning at its end, without a gap,
    // until it is stopped; while off, it plays once. Holds for every later start until changed.
    virtual void setLooping(bool on) = 0;
    // A start is due within seconds: build what it needs now, so the sound starts at once.
    // What is built goes away again when no start follows.
    virtual void prepareStart() {}

    // What a start is for. Mixers tell the two apart: only the ring's sound is raised and kept at
    // full volume; a preview plays at the level the person set for previews. Holds for every
    // later start until changed.
    enum class Role { Alarm, Preview };
    virtual void setRole(Role role) = 0;

    // Where the last start stands.
    enum class State {
        // Nothing started, stopped, or played to its end.
        Idle,
        // Started, and its file not yet open and decoded (an open may hang).
        Opening,
        // The sound is ready, and waits for a sound server or its stream to come up.
        WaitingForOutput,
        // Heard: the stream is connected, not corked, and its position moves.
        Sounding,
        // Was sounding and no longer is, without a stop or its end: the server went away or
        // restarted, killed the stream, or its device was removed. A new start is needed.
        Stalled,
    };
    // Read at any time without waiting for anything.
    virtual State state() const = 0;

    // Keeps path decoded in memory until releaseHeld(); SetPlayerFile(path) then plays it from
    // memory, without touching the disk. Decoded off the window's thread.
    virtual void holdInMemory(const QString& path) = 0;
    virtual void releaseHeld() = 0;

Q_SIGNALS:
    // The current file exists but cannot be decoded or played.
    void playbackFailed(const QString& path);
    // The current file is not there. Looked for off the window's thread, like every check of it.
    void fileMissing(const QString& path);
    // No sound can be played at all: no audio server or output device to play on.
    void soundUnavailable();
    // A sound started without looping has played to its end.
    void playedToEnd();
};

} // namespace platform
