#include "platform/sound/streamname.h"

#include <QByteArray>

void nameOurSound()
{
    // libpulse lays these over what the program's connection names itself when it connects
    // (Qt names it "QtPulseAudio:<pid>"), and the server hands them on to every stream;
    // PipeWire's pipewire-pulse takes them the same. "alarm", never "event": GNOME ties event
    // streams to the volume of its alert sounds. A person's own setting comes after, and wins.
    const QByteArray ours =
        "application.name='Zegarnik' application.icon_name='zegarnik' media.role='alarm'";
    const QByteArray theirs = qgetenv("PULSE_PROP_OVERRIDE");
    qputenv("PULSE_PROP_OVERRIDE", theirs.isEmpty() ? ours : ours + ' ' + theirs);
}
