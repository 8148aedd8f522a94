#pragma once

#include "platform/mediaplayer.h"

#include <QStringList>

#include <functional>
#include <optional>

// Records every call, e.g. "SetPlayerFile(/x.mp3)", "StopPlayer"; tracks what would sound.
class FakeMediaPlayer final : public platform::MediaPlayer
{
    Q_OBJECT

public:
    void SetPlayerFile(const QString& path) override
    {
        calls << QStringLiteral("SetPlayerFile(%1)").arg(path);
        file = path;
        playing = false;
    }
    void ClearPlayerFlag() override { calls << QStringLiteral("ClearPlayerFlag"); }
    void RewindPlayer() override { calls << QStringLiteral("RewindPlayer"); }
    void StartPlayer() override
    {
        calls << QStringLiteral("StartPlayer");
        playing = !file.isEmpty();
        startLooped = looping;
        // As the real player, it tells a file that is not there later, from the event loop.
        if (playing && fileExists && !fileExists(file)) {
            playing = false;
            QMetaObject::invokeMethod(
                this, [this, missing = file] { Q_EMIT fileMissing(missing); },
                Qt::QueuedConnection);
        }
    }
    void StopPlayer() override
    {
        calls << QStringLiteral("StopPlayer");
        playing = false;
    }

    // Not among the calls: what a start does with it is in startLooped.
    void setLooping(bool on) override { looping = on; }

    // Not among the calls: it changes nothing that sounds.
    void prepareStart() override { ++prepared; }
    void setRole(Role r) override { role = r; }
    State state() const override
    {
        if (stateOverride)
            return *stateOverride;
        return playing ? State::Sounding : State::Idle;
    }
    void holdInMemory(const QString& path) override { held = path; }
    void releaseHeld() override { held.clear(); }

    // The player finds the current file unplayable.
    void failCurrentFile() { Q_EMIT playbackFailed(file); }
    // The player finds no audio server or device to play on.
    void loseOutput() { Q_EMIT soundUnavailable(); }
    // A sound started once has played to its end.
    void playToEnd()
    {
        playing = false;
        Q_EMIT playedToEnd();
    }

    QStringList calls;
    QString file;
    bool playing = false;
    bool looping = false;
    // Whether the last start plays its file over and over, or once.
    bool startLooped = false;
    int prepared = 0;
    // Where the player looks whether a file it starts is there; unset, every file is.
    std::function<bool(const QString&)> fileExists;
    Role role = Role::Alarm;
    // The file kept decoded in memory; empty when none.
    QString held;
    // Set by a test: what state() reports instead of following the calls.
    std::optional<State> stateOverride;
};
