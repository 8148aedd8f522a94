#pragma once

#include "platform/outputfloor.h"

#include <QObject>
#include <QString>

#include <memory>

// The floor through libpulse, which PipeWire's pipewire-pulse serves the same. Its main loop
// thread and connection exist only from a raise (or a start that finds a note) until the
// device is put back; no call waits on the sound server. Before the device is changed, what the
// person had and what was set go into a note, synced to disk, so a start after a crash puts the
// device back where it still holds the values set.
class PulseOutputFloor final : public QObject, public platform::OutputFloor
{
    Q_OBJECT

public:
    // The mixer's percent, applied to loudspeakers: 70 % (about -9 dB on PulseAudio's cubic
    // scale) puts the ring at about -10 dBFS, loud across a bedroom, not painful next to it.
    static constexpr int kFloorPercent = 70;

    explicit PulseOutputFloor(const QString& notePath, QObject* parent = nullptr);
    // Waits a moment for the device to be put back; what is left, the next start puts back.
    ~PulseOutputFloor() override;

    void raise() override;
    void restore() override;
    // At the start: a note left by a copy that ended while raised is acted on and removed.
    void restoreLeftover();

    // $XDG_STATE_HOME/zegarnik/raised-output.json (normally under ~/.local/state).
    static QString defaultNotePath();

    struct Worker;

private:
    void ensureRunning();
    // Hands the loop's thread the requests set, without waiting for it.
    void poke();
    void tearDownWhenIdle();
    void stopLoop();

    QString m_notePath;
    std::unique_ptr<Worker> m_worker;
};
