#pragma once

#include "platform/outputfloor.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <memory>

class PulseConnection;

// The floor through libpulse, which PipeWire's pipewire-pulse serves the same, on the connection
// it shares with the player: the ring's stream is the one the player names by its index, and it
// plays at full volume; a preview's stream is never touched. No call waits on the sound server.
// Before a device is changed, what the person had and what was set go into a note, written by a
// thread of the floor's own (never under the loop's lock); every connection reads the note
// first, so a device raised through a lost connection, or by a copy that crashed, is put back
// where it still holds the values set. After the server restarts during a ring, the device the
// ring now plays on is raised again.
class PulseOutputFloor final : public QObject, public platform::OutputFloor
{
    Q_OBJECT

public:
    // The mixer's percent, applied to loudspeakers: 70 % (about -9 dB on PulseAudio's cubic
    // scale) puts the ring at about -10 dBFS, loud across a bedroom, not painful next to it.
    static constexpr int kFloorPercent = 70;

    PulseOutputFloor(PulseConnection& connection, const QString& noteFolder,
                     QObject* parent = nullptr);
    // Never waits: what is left raised, the next start puts back from the note.
    ~PulseOutputFloor() override;

    void raise() override;
    void restore() override;
    // At the start: a note left by a copy that ended while raised is acted on. Reads it off
    // the window's thread; connects only when it holds something.
    void restoreLeftover();
    // At the program's end: restores and waits until the devices are put back and the note is
    // written, at most until the deadline. False when something is still stuck then (the
    // server does not answer, the note's folder hangs).
    bool finish(QDeadlineTimer deadline);

    // $XDG_STATE_HOME/zegarnik (normally ~/.local/state/zegarnik), where the note lies under
    // the host's name.
    static QString defaultNoteFolder();

    struct Core;

private:
    PulseConnection& m_connection;
    std::shared_ptr<Core> m_core;
};
