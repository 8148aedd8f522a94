#include "platform/sound/pulseoutputfloor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>

#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

// What the program changed on one device: what the person had and what was set instead.
struct Change
{
    QByteArray sink;
    bool hadMute = false;
    pa_cvolume hadVolume{};
    bool setMute = false;
    pa_cvolume setVolume{};
};

// A server may round a volume it stores (PipeWire keeps it as a float): half a percent apart is
// still what was set, while a person's change in a mixer moves it by whole percents.
bool sameVolume(const pa_cvolume& a, const pa_cvolume& b)
{
    if (a.channels != b.channels)
        return false;
    for (int c = 0; c < a.channels; ++c) {
        const pa_volume_t diff =
            a.values[c] > b.values[c] ? a.values[c] - b.values[c] : b.values[c] - a.values[c];
        if (diff > PA_VOLUME_NORM / 200)
            return false;
    }
    return true;
}

bool contains(const char* text, const char* part)
{
    return text && std::strstr(text, part);
}

// Headphones and headsets sit in the ears: loud there at night hurts, so they are only unmuted.
bool inEars(const pa_sink_info& sink)
{
#if PA_CHECK_VERSION(14, 0, 0)
    if (sink.active_port && (sink.active_port->type == PA_DEVICE_PORT_TYPE_HEADPHONES ||
                             sink.active_port->type == PA_DEVICE_PORT_TYPE_HEADSET))
        return true;
#endif
    const char* form = pa_proplist_gets(sink.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    for (const char* ears : {"headphone", "headset", "hands-free"})
        if (form && std::strcmp(form, ears) == 0)
            return true;
    // A Bluetooth headset's call profiles, as PulseAudio and PipeWire name them.
    for (const char* key : {"bluetooth.protocol", "api.bluez5.profile"}) {
        const char* profile = pa_proplist_gets(sink.proplist, key);
        if (contains(profile, "head_unit") || contains(profile, "head-unit") ||
            contains(profile, "hfp") || contains(profile, "hsp"))
            return true;
    }
    return false;
}

QJsonArray volumeJson(const pa_cvolume& volume)
{
    QJsonArray values;
    for (int c = 0; c < volume.channels; ++c)
        values.append(qint64(volume.values[c]));
    return values;
}

bool volumeFromJson(const QJsonValue& value, pa_cvolume& volume)
{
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

void syncFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// Lives on the main loop's thread. The window's thread only sets the atomics and pokes the
// eventfd, never taking the loop's lock, which the loop holds while it syncs the note to disk.
struct PulseOutputFloor::Worker
{
    std::atomic<bool> wantRaise{false};
    std::atomic<bool> raiseAsked{false};
    std::atomic<bool> noteAsked{false};
    // Requests made, and the count the loop had taken in when it last fell idle.
    std::atomic<quint64> asked{0};
    std::atomic<quint64> idleAt{~quint64(0)};
    quint64 handled = 0;
    int wakeFd = -1;

    PulseOutputFloor* owner = nullptr;
    QString notePath;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool failed = false;
    bool subscribed = false;

    // A raise is wanted; a look at our stream is due; the note of an earlier run is to be read.
    bool want = false;
    bool look = false;
    bool loadNote = false;
    // Operations sent and not yet answered.
    int busy = 0;
    // Our stream and the device it plays on, as last seen.
    uint32_t input = PA_INVALID_INDEX;
    uint32_t sink = PA_INVALID_INDEX;
    // The device this program last set, and whether the one our stream is on is to be read again.
    uint32_t changedSink = PA_INVALID_INDEX;
    bool recheck = false;
    std::vector<Change> changes;

    bool idle() const { return failed || (!want && !loadNote && busy == 0 && changes.empty()); }

    void step();
    void lookAtInputs();
    void inputSeen(const pa_sink_input_info& info);
    void raiseSink(const pa_sink_info& info);
    void putBackLater(const Change& change);
    void putBack(const Change& change, const pa_sink_info& info);
    void readNote();
    void writeNote();
    void done(pa_operation* operation);
    void tellIdle();

    // libpulse's callbacks: an operation answered, and each entry of a list, then its end.
    static void answered(pa_context*, int, void* data)
    {
        auto* w = static_cast<Worker*>(data);
        --w->busy;
        w->step();
    }
    template <typename Info, void (Worker::*seen)(const Info&)>
    static void listed(pa_context*, const Info* info, int eol, void* data)
    {
        auto* w = static_cast<Worker*>(data);
        if (info)
            (w->*seen)(*info);
        else if (eol)
            answered(nullptr, 0, data);
    }
    void takeRequests();
};

void PulseOutputFloor::Worker::takeRequests()
{
    eventfd_t count = 0;
    eventfd_read(wakeFd, &count);
    handled = asked.load();
    want = wantRaise.load();
    if (raiseAsked.exchange(false)) {
        // Looked at afresh: a device put back since, or turned down meanwhile, is raised again.
        look = true;
        sink = PA_INVALID_INDEX;
    }
    if (noteAsked.exchange(false))
        loadNote = true;
    step();
}

void PulseOutputFloor::Worker::done(pa_operation* operation)
{
    if (operation) {
        ++busy;
        pa_operation_unref(operation);
    } else {
        // The connection is gone: nothing more can be changed or put back.
        failed = true;
    }
}

void PulseOutputFloor::Worker::tellIdle()
{
    if (!idle())
        return;
    idleAt = handled;
    if (!owner)
        return;
    QMetaObject::invokeMethod(owner, [o = owner] { o->tearDownWhenIdle(); }, Qt::QueuedConnection);
}

void PulseOutputFloor::Worker::step()
{
    if (failed) {
        tellIdle();
        return;
    }
    if (pa_context_get_state(context) != PA_CONTEXT_READY || busy > 0)
        return;
    if (loadNote) {
        loadNote = false;
        readNote();
    }
    if (want) {
        if (!subscribed) {
            subscribed = true;
            pa_context_set_subscribe_callback(
                context,
                [](pa_context*, pa_subscription_event_type_t type, uint32_t index, void* data) {
                    auto* w = static_cast<Worker*>(data);
                    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) ==
                        PA_SUBSCRIPTION_EVENT_SINK) {
                        // PipeWire 1.4 tells an idle device's mute and volume only once a
                        // stream runs on it: a device left as found is read again.
                        if (index == w->sink && index != w->changedSink)
                            w->recheck = true;
                    } else {
                        // A new stream of ours, or ours moved to another device.
                        w->look = true;
                    }
                    w->step();
                },
                this);
            const auto mask =
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK);
            done(pa_context_subscribe(context, mask, answered, this));
        }
        if (look) {
            look = false;
            lookAtInputs();
        }
        if (recheck) {
            recheck = false;
            if (sink != PA_INVALID_INDEX)
                done(pa_context_get_sink_info_by_index(
                    context, sink, listed<pa_sink_info, &Worker::raiseSink>, this));
        }
        return;
    }
    if (!changes.empty()) {
        // Put back, device by device, where the person did not change it meanwhile.
        for (const Change& change : changes)
            putBackLater(change);
        changes.clear();
        input = PA_INVALID_INDEX;
        sink = PA_INVALID_INDEX;
        changedSink = PA_INVALID_INDEX;
        return;
    }
    // Everything is put back, or was never changed.
    if (QFile::exists(notePath)) {
        QFile::remove(notePath);
        syncFolder(notePath);
    }
    tellIdle();
}

void PulseOutputFloor::Worker::lookAtInputs()
{
    done(pa_context_get_sink_input_info_list(context,
                                             listed<pa_sink_input_info, &Worker::inputSeen>, this));
}

void PulseOutputFloor::Worker::inputSeen(const pa_sink_input_info& info)
{
    const char* pid = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!want || !pid || QByteArray(pid) != QByteArray::number(qint64(::getpid())))
        return;
    if (info.index == input && info.sink == sink)
        return;
    input = info.index;
    sink = info.sink;
    done(pa_context_get_sink_info_by_index(context, info.sink,
                                           listed<pa_sink_info, &Worker::raiseSink>, this));
}

void PulseOutputFloor::Worker::putBackLater(const Change& change)
{
    auto* pair = new std::pair<Worker*, Change>(this, change);
    done(pa_context_get_sink_info_by_name(
        context, change.sink.constData(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* p = static_cast<std::pair<Worker*, Change>*>(data);
            if (info) {
                p->first->putBack(p->second, *info);
                return;
            }
            if (eol) {
                Worker* w = p->first;
                delete p;
                --w->busy;
                w->step();
            }
        },
        pair));
}

void PulseOutputFloor::Worker::raiseSink(const pa_sink_info& info)
{
    if (!want || info.index != sink)
        return;
    // Our stream moved: the devices left behind are the person's again.
    for (auto it = changes.begin(); it != changes.end();) {
        if (it->sink == info.name) {
            ++it;
            continue;
        }
        putBackLater(*it);
        it = changes.erase(it);
    }
    // The ring's own stream plays at full volume, whatever a mixer kept for it; not where the
    // stream's volume is the device's own (flat volumes), which would lift headphones too.
    if (input != PA_INVALID_INDEX && !(info.flags & PA_SINK_FLAT_VOLUME)) {
        pa_cvolume full;
        pa_cvolume_set(&full, info.volume.channels, PA_VOLUME_NORM);
        done(pa_context_set_sink_input_mute(context, input, 0, answered, this));
        done(pa_context_set_sink_input_volume(context, input, &full, answered, this));
    }
    // Raised before (a replay, or a start that found a note): what the person had stays.
    auto known = std::find_if(changes.begin(), changes.end(),
                              [&](const Change& c) { return c.sink == info.name; });
    Change change;
    change.sink = info.name;
    change.hadMute = known != changes.end() ? known->hadMute : bool(info.mute);
    change.hadVolume = known != changes.end() ? known->hadVolume : info.volume;
    change.setMute = false;
    change.setVolume = info.volume;
    if (!inEars(info)) {
        const pa_volume_t floor = pa_volume_t(quint64(PA_VOLUME_NORM) * kFloorPercent / 100);
        for (int c = 0; c < change.setVolume.channels; ++c)
            change.setVolume.values[c] = std::max(change.setVolume.values[c], floor);
    }
    if (!info.mute && pa_cvolume_equal(&change.setVolume, &info.volume))
        return;
    // What the person had is on disk before the device changes, so a crash cannot lose it.
    if (known != changes.end())
        *known = change;
    else
        changes.push_back(change);
    changedSink = info.index;
    writeNote();
    if (!pa_cvolume_equal(&change.setVolume, &info.volume))
        done(pa_context_set_sink_volume_by_index(context, info.index, &change.setVolume, answered,
                                                 this));
    if (info.mute)
        done(pa_context_set_sink_mute_by_index(context, info.index, 0, answered, this));
}

void PulseOutputFloor::Worker::putBack(const Change& change, const pa_sink_info& info)
{
    // A device the person changed during the ring keeps what they chose.
    if (bool(info.mute) != change.setMute || !sameVolume(info.volume, change.setVolume))
        return;
    if (!pa_cvolume_equal(&info.volume, &change.hadVolume) &&
        change.hadVolume.channels == info.volume.channels)
        done(pa_context_set_sink_volume_by_index(context, info.index, &change.hadVolume, answered,
                                                 this));
    if (change.hadMute != bool(info.mute))
        done(
            pa_context_set_sink_mute_by_index(context, info.index, change.hadMute, answered, this));
}

void PulseOutputFloor::Worker::readNote()
{
    QFile file(notePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonArray entries = QJsonDocument::fromJson(file.read(64 * 1024))
                                   .object()
                                   .value(QLatin1String("changes"))
                                   .toArray();
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        Change change;
        change.sink = entry.value(QLatin1String("sink")).toString().toUtf8();
        change.hadMute = entry.value(QLatin1String("hadMute")).toBool();
        change.setMute = entry.value(QLatin1String("setMute")).toBool();
        if (change.sink.isEmpty() ||
            !volumeFromJson(entry.value(QLatin1String("hadVolume")), change.hadVolume) ||
            !volumeFromJson(entry.value(QLatin1String("setVolume")), change.setVolume))
            continue;
        changes.push_back(change);
    }
}

void PulseOutputFloor::Worker::writeNote()
{
    QJsonArray entries;
    for (const Change& change : changes)
        entries.append(QJsonObject{{QLatin1String("sink"), QString::fromUtf8(change.sink)},
                                   {QLatin1String("hadMute"), change.hadMute},
                                   {QLatin1String("hadVolume"), volumeJson(change.hadVolume)},
                                   {QLatin1String("setMute"), change.setMute},
                                   {QLatin1String("setVolume"), volumeJson(change.setVolume)}});
    QDir().mkpath(QFileInfo(notePath).absolutePath());
    QSaveFile file(notePath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(QJsonObject{{QLatin1String("changes"), entries}}).toJson());
    // QSaveFile syncs the file before its rename; the folder holds the rename.
    if (file.commit())
        syncFolder(notePath);
}

PulseOutputFloor::PulseOutputFloor(const QString& notePath, QObject* parent)
    : QObject(parent), m_notePath(notePath)
{
}

PulseOutputFloor::~PulseOutputFloor()
{
    if (!m_worker)
        return;
    m_worker->wantRaise = false;
    poke();
    // The program ends: a short wait for the device to be put back; what is left, the next
    // start puts back from the note.
    for (int i = 0; i < 100 && m_worker->idleAt != m_worker->asked; ++i)
        QThread::msleep(10);
    m_worker->owner = nullptr;
    stopLoop();
}

void PulseOutputFloor::poke()
{
    ++m_worker->asked;
    eventfd_write(m_worker->wakeFd, 1);
}

void PulseOutputFloor::stopLoop()
{
    pa_threaded_mainloop_stop(m_worker->loop);
    pa_context_disconnect(m_worker->context);
    pa_context_unref(m_worker->context);
    pa_threaded_mainloop_free(m_worker->loop);
    ::close(m_worker->wakeFd);
    m_worker.reset();
}

QString PulseOutputFloor::defaultNotePath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/zegarnik/raised-output.json");
}

void PulseOutputFloor::ensureRunning()
{
    if (m_worker)
        return;
    auto worker = std::make_unique<Worker>();
    worker->owner = this;
    worker->notePath = m_notePath;
    worker->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (worker->wakeFd < 0)
        return;
    worker->loop = pa_threaded_mainloop_new();
    if (!worker->loop) {
        ::close(worker->wakeFd);
        return;
    }
    pa_threaded_mainloop_set_name(worker->loop, "zegarnik-floor");
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Zegarnik");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "zegarnik");
    worker->context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(worker->loop), "Zegarnik", props);
    pa_proplist_free(props);
    if (!worker->context) {
        pa_threaded_mainloop_free(worker->loop);
        ::close(worker->wakeFd);
        return;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(worker->loop);
    api->io_new(
        api, worker->wakeFd, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* data) {
            static_cast<Worker*>(data)->takeRequests();
        },
        worker.get());
    pa_context_set_state_callback(
        worker->context,
        [](pa_context* context, void* data) {
            auto* w = static_cast<Worker*>(data);
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
                w->failed = true;
            w->step();
        },
        worker.get());
    // No server answering: the context fails, and nothing changes.
    if (pa_context_connect(worker->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(worker->loop) < 0) {
        pa_context_unref(worker->context);
        pa_threaded_mainloop_free(worker->loop);
        ::close(worker->wakeFd);
        return;
    }
    m_worker = std::move(worker);
}

void PulseOutputFloor::raise()
{
    ensureRunning();
    if (!m_worker)
        return;
    m_worker->wantRaise = true;
    m_worker->raiseAsked = true;
    poke();
}

void PulseOutputFloor::restore()
{
    // Nothing raised: no connection is made for it.
    if (!m_worker)
        return;
    m_worker->wantRaise = false;
    poke();
}

void PulseOutputFloor::restoreLeftover()
{
    if (!QFileInfo::exists(m_notePath))
        return;
    ensureRunning();
    if (!m_worker)
        return;
    m_worker->noteAsked = true;
    poke();
}

void PulseOutputFloor::tearDownWhenIdle()
{
    // Only this thread asks for anything: idle with every request taken in, nothing can start
    // before the loop's thread ends.
    if (m_worker && m_worker->idleAt == m_worker->asked)
        stopLoop();
}
