#include "platform/sound/raisenote.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    Descriptor(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

QJsonArray volumeJson(const pa_cvolume& volume)
{
    QJsonArray values;
    for (int c = 0; c < volume.channels; ++c)
        values.append(qint64(volume.values[c]));
    return values;
}

bool volumeFromJson(const QJsonValue& value, pa_cvolume& volume)
{
    if (!value.isArray())
        return false;
    const QJsonArray values = value.toArray();
    if (values.isEmpty() || values.size() > PA_CHANNELS_MAX)
        return false;
    volume.channels = uint8_t(values.size());
    for (int c = 0; c < values.size(); ++c) {
        const qint64 v = values[c].toInteger(-1);
        if (v < 0 || v > qint64(PA_VOLUME_MAX))
            return false;
        volume.values[c] = pa_volume_t(v);
    }
    return true;
}

// Each missing folder on the way is made private, as the base folders of XDG are to be.
bool makeFolders(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST)
        return true;
    const qsizetype slash = path.lastIndexOf('/');
    if (errno != ENOENT || slash <= 0)
        return false;
    return makeFolders(path.left(slash)) &&
           (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST);
}

// The folder, held open so that every later step acts on the one checked. Refused when someone
// else owns it or may write in it: they could plant a note or swap it under us.
Descriptor openFolder(const QString& folder, bool create)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QDir(folder).absolutePath()));
    if (create && !makeFolders(path))
        return Descriptor();
    Descriptor dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!dir.valid() || ::fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return Descriptor();
    return dir;
}

bool isRegularFile(int dir, const QByteArray& name)
{
    struct stat st;
    return ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The note's bytes, or nothing. O_NOFOLLOW: a symlink is not followed; O_NONBLOCK: a FIFO
// opens at once and is then refused, as anything else that is not a regular file of ours.
QByteArray readSmallFile(int dir, const QByteArray& name)
{
    const Descriptor file(
        ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || st.st_size > RaiseNote::kMaxSize)
        return {};
    // One byte more than allowed tells a file that grew since its fstat.
    QByteArray text(RaiseNote::kMaxSize + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + got, size_t(text.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        got += n;
    }
    if (got > RaiseNote::kMaxSize)
        return {};
    text.truncate(got);
    return text;
}

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool couldHaveWritten(const RaisedDevice& device, pa_volume_t floor)
{
    const pa_cvolume& had = device.hadVolume;
    const pa_cvolume& set = device.setVolume;
    if (device.sink.isEmpty() || device.setMute || set.channels == 0 ||
        set.channels > PA_CHANNELS_MAX || had.channels != set.channels)
        return false;
    const pa_volume_t most = PA_VOLUME_UI_MAX;
    for (int c = 0; c < set.channels; ++c) {
        if (had.values[c] > most || set.values[c] > most)
            return false;
        // Loudspeakers are raised to the floor at least; headphones are only unmuted.
        if (set.values[c] < floor && set.values[c] != had.values[c])
            return false;
    }
    return true;
}

std::vector<RaisedDevice> raisedDevicesFromJson(const QByteArray& text, pa_volume_t floor)
{
    std::vector<RaisedDevice> devices;
    const QJsonArray entries =
        QJsonDocument::fromJson(text).object().value(QLatin1String("changes")).toArray();
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QJsonValue sink = entry.value(QLatin1String("sink"));
        const QJsonValue hadMute = entry.value(QLatin1String("hadMute"));
        const QJsonValue setMute = entry.value(QLatin1String("setMute"));
        RaisedDevice device;
        if (!sink.isString() || !hadMute.isBool() || !setMute.isBool() ||
            !volumeFromJson(entry.value(QLatin1String("hadVolume")), device.hadVolume) ||
            !volumeFromJson(entry.value(QLatin1String("setVolume")), device.setVolume))
            continue;
        device.sink = sink.toString().toUtf8();
        device.hadMute = hadMute.toBool();
        device.setMute = setMute.toBool();
        if (!couldHaveWritten(device, floor))
            continue;
        // The program keeps one entry a device.
        bool seen = false;
        for (const RaisedDevice& kept : devices)
            seen = seen || kept.sink == device.sink;
        if (!seen)
            devices.push_back(device);
    }
    return devices;
}

QByteArray raisedDevicesToJson(const std::vector<RaisedDevice>& devices)
{
    QJsonArray entries;
    for (const RaisedDevice& device : devices)
        entries.append(QJsonObject{{QLatin1String("sink"), QString::fromUtf8(device.sink)},
                                   {QLatin1String("hadMute"), device.hadMute},
                                   {QLatin1String("hadVolume"), volumeJson(device.hadVolume)},
                                   {QLatin1String("setMute"), device.setMute},
                                   {QLatin1String("setVolume"), volumeJson(device.setVolume)}});
    return QJsonDocument(QJsonObject{{QLatin1String("changes"), entries}}).toJson();
}

RaiseNote::RaiseNote(const QString& folder, const QString& hostName) : m_folder(folder)
{
    // The host's name as the fallback lock in the cache folder carries it.
    QString host = hostName;
    host.replace(QLatin1Char('/'), QLatin1Char('_'));
    m_name = QStringLiteral("raised-output-%1.json").arg(host);
}

QString RaiseNote::path() const
{
    return QDir(m_folder).filePath(m_name);
}

QString RaiseNote::legacyName()
{
    return QStringLiteral("raised-output.json");
}

QString RaiseNote::defaultFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/zegarnik");
}

bool RaiseNote::exists() const
{
    const Descriptor dir = openFolder(m_folder, false);
    return dir.valid() && (isRegularFile(dir.get(), QFile::encodeName(m_name)) ||
                           isRegularFile(dir.get(), QFile::encodeName(legacyName())));
}

std::vector<RaisedDevice> RaiseNote::read(pa_volume_t floor)
{
    const Descriptor dir = openFolder(m_folder, false);
    if (!dir.valid())
        return {};
    const QByteArray name = QFile::encodeName(m_name);
    const QByteArray legacy = QFile::encodeName(legacyName());
    // The older name is taken over only where this host has no note of its own, which is newer.
    struct stat st;
    if (::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        isRegularFile(dir.get(), legacy) &&
        ::renameat(dir.get(), legacy.constData(), dir.get(), name.constData()) == 0)
        ::fsync(dir.get());
    return raisedDevicesFromJson(readSmallFile(dir.get(), name), floor);
}

bool RaiseNote::write(const std::vector<RaisedDevice>& devices)
{
    const Descriptor dir = openFolder(m_folder, true);
    if (!dir.valid())
        return false;
    const QByteArray name = QFile::encodeName(m_name);
    QByteArray temporary;
    int fd = -1;
    // O_EXCL: never a file that was there, nor a symlink's target.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temporary =
            '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = ::openat(dir.get(), temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool written = writeAll(fd, raisedDevicesToJson(devices)) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    // The rename replaces whatever stood at the name, a symlink itself and not its target.
    if (!written ||
        ::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0) {
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return false;
    }
    // The folder holds the rename; a file system that cannot sync a folder still has the note.
    ::fsync(dir.get());
    return true;
}

bool RaiseNote::remove()
{
    const Descriptor dir = openFolder(m_folder, false);
    if (!dir.valid())
        return !QFileInfo::exists(m_folder);
    if (::unlinkat(dir.get(), QFile::encodeName(m_name).constData(), 0) != 0)
        return errno == ENOENT;
    ::fsync(dir.get());
    return true;
}
