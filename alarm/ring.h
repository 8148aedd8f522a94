#pragma once

#include "core/alarm.h"

#include <QObject>
#include <QString>

class QTimer;

namespace platform {
class MediaPlayer;
class OutputFloor;
} // namespace platform

// The sound of a ring and of a preview: the one part of the program that drives the player and
// the output floor. A ring is kept sounding until it ends ("UCISZ", "Ucisz po", the half-hour
// cap of a ring with no task, a snooze): once a second it looks that the player really sounds,
// and starts the sound again when the player lost it (the sound server went away or restarted,
// killed the stream, or the device went). Idle, nothing of it runs.
class Ring final : public QObject
{
    Q_OBJECT

public:
    // The built-in sound is the fallback of every ring; the player and floor outlive the ring.
    Ring(platform::MediaPlayer& player, platform::OutputFloor& floor, QString builtInSound,
         QObject* parent = nullptr);

    const QString& builtInSound() const { return m_builtIn; }

    // A ring of sound is due within seconds: the player gets it ready, and keeps the built-in
    // sound decoded in memory until that ring ends, so a fallback never waits for the disk. A ring
    // sounding keeps its sound, a preview playing plays on.
    void prepare(const QString& sound);
    // No ring is due soon: what a prepare held goes, unless a ring sounds.
    void dropPrepared();

    // Rings sound (looped, or once every `minutes` under "Powtórz po") with the task's counter,
    // the device raised; a ring already sounding starts again, its counter from zero. Ends with
    // stop(), the "Ucisz po" counter (silenceDue()) or, with no task, the half-hour cap.
    void start(const QString& sound, core::ExtraTask task, int minutes);
    // The ring's sound ends: the player stops, the device is put back, the counters stop.
    void stop();
    // From start() until the ring's sound ends.
    bool isRinging() const { return m_mode == Mode::Ringing; }

    // The player holds file (the empty text: none), silent; a preview stops.
    void select(const QString& file);
    // Plays file once from its beginning as a preview, at the device's own level. A file that
    // fails, or is not open a second after, is told by previewFailed().
    void preview(const QString& file);
    void stopPreview();

    // The program ends: nothing sounds, counts or listens to the player any more.
    void finish();

Q_SIGNALS:
    // "Ucisz po" has counted its minutes: the ring is due to be silenced.
    void silenceDue();
    // The ring's sound has no server or device to play on; it starts once one comes.
    void unheard();
    // A preview's file cannot be played; never the built-in sound's.
    void previewFailed(const QString& file);
    // The ring's file is not there; the built-in sound rings in its place.
    void fileMissing();

private:
    enum class Mode { Idle, Preview, Ringing };

    // The ring's sound from its beginning: a start, a replay, or a start again after a loss.
    void play();
    // The built-in sound in place of the ring's file.
    void fallBack();
    void check();
    void counted(core::ExtraTask task);
    void playedToEnd();
    void playbackFailed(const QString& file);
    void hold();
    void release();
    // The ring's sound is over: the counters, the check and the held sound go.
    void endRinging();

    platform::MediaPlayer& m_player;
    platform::OutputFloor& m_floor;
    const QString m_builtIn;

    Mode m_mode = Mode::Idle;
    // The file last handed to the player.
    QString m_file;
    // The built-in sound is held in memory.
    bool m_held = false;
    core::ExtraTask m_task = core::ExtraTask::None;
    int m_minutes = 1;
    // Under "Powtórz po": a play has ended and the next is not due yet, so silence is right.
    bool m_betweenPlays = false;
    // Minutes since the task's counter was armed or last replayed, in quarter minutes.
    float m_elapsed = 0;

    // The quarter-minute counters of "Ucisz po" and "Powtórz po"; only the chosen one runs.
    QTimer* m_silenceCounter = nullptr;
    QTimer* m_repeatCounter = nullptr;
    // Ends the sound of a ring left alone with no extra task.
    QTimer* m_ringLimit = nullptr;
    // Once a second while the ring's sound is due to be heard, and never else.
    QTimer* m_watch = nullptr;
    // A second after a preview's start.
    QTimer* m_previewWatch = nullptr;
};
