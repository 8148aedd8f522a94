#pragma once

#include <QByteArray>
#include <QString>
#include <QSysInfo>

#include <pulse/volume.h>

#include <vector>

// What the program changed on one output device: what the person had and what was set instead.
struct RaisedDevice
{
    QByteArray sink;
    bool hadMute = false;
    pa_cvolume hadVolume{};
    bool setMute = false;
    pa_cvolume setVolume{};
};

// Whether the program, raising devices to `floor`, could have written this entry. Anything else
// in the note was put there by someone else, and acting on it could set any gain.
bool couldHaveWritten(const RaisedDevice& device, pa_volume_t floor);

// The note's text: {"changes": [{sink, hadMute, hadVolume, setMute, setVolume}]}. Reading keeps
// only the entries couldHaveWritten accepts, the first of each device.
std::vector<RaisedDevice> raisedDevicesFromJson(const QByteArray& text, pa_volume_t floor);
QByteArray raisedDevicesToJson(const std::vector<RaisedDevice>& devices);

// The note of the devices raised, kept so that a later connection or start puts them back. All
// of it blocks on the disk: it runs on a thread of its own, never under the sound loop's lock.
// The folder is used only when it is the user's own and nobody else may write in it; the note
// is read only when it is a regular file of at most 64 KiB, and a symlink is never followed.
class RaiseNote final
{
public:
    static constexpr qint64 kMaxSize = 64 * 1024;

    explicit RaiseNote(const QString& folder,
                       const QString& hostName = QSysInfo::machineHostName());

    // <folder>/raised-output-<host>.json: a home shared by two machines holds a note of each.
    QString path() const;
    // Whether a note is there to act on (this host's, or one under the name without the host).
    bool exists() const;
    // The entries kept (see raisedDevicesFromJson); none when the folder is refused. A note under
    // the name without the host is taken over: renamed to this host's name, then read.
    std::vector<RaisedDevice> read(pa_volume_t floor);
    // Replaces the note whole, synced to disk, creating the folder (mode 0700) if it is missing.
    bool write(const std::vector<RaisedDevice>& devices);
    // True when no note of this host is left.
    bool remove();

    // $XDG_STATE_HOME/zegarnik (normally ~/.local/state/zegarnik).
    static QString defaultFolder();
    // The name the note had before it carried the host's.
    static QString legacyName();

private:
    QString m_folder;
    QString m_name;
};
