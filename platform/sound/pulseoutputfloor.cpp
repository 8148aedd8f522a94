#include "platform/sound/pulseoutputfloor.h"

#include "platform/sound/pulseconnection.h"
#include "platform/sound/raisenote.h"

#include <QThread>

#include <fcntl.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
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
    // Seen holding what was set through this connection; not kept in the note.
    bool verified = false;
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

// The level a loudspeaker is raised to at least.
constexpr pa_volume_t kFloorVolume =
    pa_volume_t(quint64(PA_VOLUME_NORM) * PulseOutputFloor::kFloorPercent / 100);

// The note on disk: read, written (an empty list removes it). Only ever called on the note's
// thread, never under the loop's lock.
std::vector<Change> readNoteEntries(RaiseNote& note)
{
    std::vector<Change> changes;
    for (const RaisedDevice& device : note.read(kFloorVolume))
        changes.push_back(
            {device.sink, device.hadMute, device.hadVolume, device.setMute, device.setVolume});
    return changes;
}

void writeNoteEntries(RaiseNote& note, const std::vector<Change>& changes)
{
    if (changes.empty()) {
        note.remove();
        return;
    }
    std::vector<RaisedDevice> devices;
    for (const Change& change : changes)
        devices.push_back(
            {change.sink, change.hadMute, change.hadVolume, change.setMute, change.setVolume});
    note.write(devices);
}

// The note's own thread: jobs in order, the thread there only while there are jobs. One stuck in
// a hung folder holds only itself.
class NoteThread final : public std::enable_shared_from_this<NoteThread>
{
public:
    void submit(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_running)
            return;
        m_running = true;
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    bool idle()
    {
        std::lock_guard lock(m_mutex);
        return !m_running;
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "zegarnik-note");
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(m_mutex);
                if (m_jobs.empty()) {
                    m_running = false;
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
};

// The raise goes ahead this long after it asked for the note to be written, written or not.
constexpr int kNoteWaitMs = 200;

} // namespace

// The floor's side on the loop's thread. The window's thread only posts tasks to it.
struct PulseOutputFloor::Core final : PulseConnection::Client,
                                      std::enable_shared_from_this<PulseOutputFloor::Core>
{
    // Used on the note's thread alone.
    std::shared_ptr<RaiseNote> noteFile;
    std::shared_ptr<NoteThread> note = std::make_shared<NoteThread>();
    std::function<void(PulseConnection::Task)> post;
    std::function<void(PulseConnection::Task)> postAndStart;
    // The last request taken in, and the last one after which the floor fell idle.
    std::atomic<quint64> asked{0};
    std::atomic<quint64> settled{0};
    quint64 taken = 0;

    // The loop's thread only.
    PulseLoop* loop = nullptr;
    pa_context* context = nullptr;
    // A raise is wanted; a look at the ring's stream is due; its device is to be read again.
    bool want = false;
    bool look = false;
    bool recheck = false;
    bool subscribed = false;
    // This connection's note is read (or was waited for long enough).
    bool noteRead = false;
    quint64 connection = 0;
    // Operations sent and not yet answered, and changes waiting for the note.
    int busyOps = 0;
    // The ring's stream and the device it plays on, as last seen.
    uint32_t input = PA_INVALID_INDEX;
    uint32_t sink = PA_INVALID_INDEX;
    // The device this program last set.
    uint32_t changedSink = PA_INVALID_INDEX;
    // Owed: devices raised, through this connection or an earlier one, not yet put back.
    std::vector<Change> changes;
    // Devices owed that were not there at the last put back: kept in the note for later.
    std::vector<Change> absent;
    // The note's writes asked for and done.
    quint64 noteAsked = 0;
    quint64 noteDone = 0;
    struct Apply
    {
        uint32_t sink;
        bool unmute;
        bool setVolume;
        pa_cvolume volume;
        quint64 note;
    };
    std::vector<Apply> applies;
    LoopTimer noteWait{[this] { noteWaited(); }};
    LoopTimer applyWait{[this] { applyNow(true); }};

    bool busy() const override
    {
        return want || busyOps > 0 || !applies.empty() || !changes.empty() ||
               (context && !noteRead);
    }

    void connected(PulseLoop& l) override
    {
        loop = &l;
        context = l.context();
        subscribed = false;
        noteRead = false;
        busyOps = 0;
        input = PA_INVALID_INDEX;
        sink = PA_INVALID_INDEX;
        changedSink = PA_INVALID_INDEX;
        look = true;
        // What an earlier connection raised counts only where the device still holds it.
        for (Change& change : changes)
            change.verified = false;
        // Every connection reads the note first: what an earlier one raised is owed too.
        readNote(++connection);
        noteWait.start(l, kNoteWaitMs);
    }

    void disconnected(PulseLoop& l) override
    {
        loop = &l;
        context = nullptr;
        busyOps = 0;
        subscribed = false;
        noteRead = false;
        noteWait.stop();
        // What waited for the note can no longer be set; what was set stays owed.
        applies.clear();
        applyWait.stop();
    }

    void released(PulseLoop&) override
    {
        context = nullptr;
        noteWait.stop();
        applyWait.stop();
        applies.clear();
        loop = nullptr;
    }

    void alarmStreamChanged(PulseLoop& l) override
    {
        loop = &l;
        look = true;
        step();
    }

    void take(PulseLoop& l, quint64 request)
    {
        loop = &l;
        taken = std::max(taken, request);
        step();
    }

    void readNote(quint64 forConnection)
    {
        note->submit([file = noteFile, post = post, forConnection, self = weak_from_this()] {
            std::vector<Change> read = readNoteEntries(*file);
            post([read = std::move(read), forConnection, self](PulseLoop& l) {
                if (const std::shared_ptr<Core> core = self.lock())
                    core->merge(l, read, forConnection);
            });
        });
    }

    void merge(PulseLoop& l, const std::vector<Change>& read, quint64 forConnection)
    {
        loop = &l;
        for (const Change& entry : read) {
            const auto same = [&](const Change& c) { return c.sink == entry.sink; };
            if (std::any_of(changes.begin(), changes.end(), same))
                continue;
            std::erase_if(absent, same);
            changes.push_back(entry);
            changes.back().verified = false;
        }
        if (forConnection == connection && context) {
            noteRead = true;
            noteWait.stop();
        }
        step();
    }

    void noteWaited()
    {
        // A folder that hangs does not hold the ring: the note is merged when it comes.
        noteRead = true;
        step();
    }

    void writeNote()
    {
        std::vector<Change> all = changes;
        all.insert(all.end(), absent.begin(), absent.end());
        const quint64 number = ++noteAsked;
        note->submit(
            [file = noteFile, all = std::move(all), post = post, number, self = weak_from_this()] {
                writeNoteEntries(*file, all);
                post([number, self](PulseLoop& l) {
                    if (const std::shared_ptr<Core> core = self.lock())
                        core->noteWritten(l, number);
                });
            });
    }

    void noteWritten(PulseLoop& l, quint64 number)
    {
        loop = &l;
        noteDone = std::max(noteDone, number);
        applyNow(false);
    }

    // A change goes to the device once the note holds it, or after a short wait regardless.
    void applyNow(bool waited)
    {
        if (!context) {
            applies.clear();
            return;
        }
        std::vector<Apply> later;
        for (const Apply& apply : applies) {
            if (!waited && apply.note > noteDone) {
                later.push_back(apply);
                continue;
            }
            if (apply.setVolume)
                done(pa_context_set_sink_volume_by_index(context, apply.sink, &apply.volume,
                                                         answered, this));
            if (apply.unmute)
                done(pa_context_set_sink_mute_by_index(context, apply.sink, 0, answered, this));
        }
        applies = std::move(later);
        if (applies.empty())
            applyWait.stop();
        step();
    }

    void step();
    void lookAtInput();
    void inputSeen(const pa_sink_input_info& info);
    void raiseSink(const pa_sink_info& info);
    void putBackLater(const Change& change);
    void verifyLater(const Change& change);
    void putBack(const Change& change, const pa_sink_info* info);
    // Counts an operation sent; false when none could be (the connection is gone).
    bool done(pa_operation* operation);
    void tellIdle();

    // libpulse's callbacks: an operation answered, and each entry of a list, then its end.
    static void answered(pa_context*, int, void* data)
    {
        auto* core = static_cast<Core*>(data);
        --core->busyOps;
        core->step();
    }
    template <typename Info, void (Core::*seen)(const Info&)>
    static void listed(pa_context*, const Info* info, int eol, void* data)
    {
        auto* core = static_cast<Core*>(data);
        if (info)
            (core->*seen)(*info);
        else if (eol)
            answered(nullptr, 0, data);
    }
};

bool PulseOutputFloor::Core::done(pa_operation* operation)
{
    if (!operation)
        return false;
    ++busyOps;
    pa_operation_unref(operation);
    return true;
}

void PulseOutputFloor::Core::tellIdle()
{
    if (busy())
        return;
    settled = taken;
    if (loop)
        loop->checkIdle();
}

void PulseOutputFloor::Core::step()
{
    if (!context) {
        // Without a connection nothing more can be done now; owed changes keep it coming back.
        if (!want && changes.empty())
            tellIdle();
        else if (loop)
            loop->checkIdle();
        return;
    }
    if (!noteRead || busyOps > 0 || !applies.empty())
        return;
    if (want) {
        // A device raised through an earlier connection is looked at before it is raised
        // again: one the person changed since is theirs, and what they had then is no longer
        // what to put back.
        bool verifying = false;
        for (const Change& change : changes) {
            if (!change.verified) {
                verifyLater(change);
                verifying = true;
            }
        }
        if (verifying)
            return;
        if (!subscribed) {
            subscribed = true;
            pa_context_set_subscribe_callback(
                context,
                [](pa_context*, pa_subscription_event_type_t type, uint32_t index, void* data) {
                    auto* core = static_cast<Core*>(data);
                    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) ==
                        PA_SUBSCRIPTION_EVENT_SINK) {
                        // PipeWire 1.4 tells an idle device's mute and volume only once a
                        // stream runs on it: a device left as found is read again.
                        if (index == core->sink && index != core->changedSink)
                            core->recheck = true;
                    } else if (core->loop && index == core->loop->alarmStream()) {
                        // The ring's stream came, or moved to another device.
                        core->look = true;
                    }
                    core->step();
                },
                this);
            const auto mask =
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SINK);
            done(pa_context_subscribe(context, mask, answered, this));
        }
        if (look) {
            look = false;
            lookAtInput();
        }
        if (recheck) {
            recheck = false;
            if (sink != PA_INVALID_INDEX)
                done(pa_context_get_sink_info_by_index(
                    context, sink, listed<pa_sink_info, &Core::raiseSink>, this));
        }
        if (busyOps == 0)
            tellIdle();
        return;
    }
    if (!changes.empty()) {
        // Put back, device by device, where the person did not change it meanwhile; each
        // leaves the note once answered.
        for (const Change& change : changes)
            putBackLater(change);
        input = PA_INVALID_INDEX;
        sink = PA_INVALID_INDEX;
        changedSink = PA_INVALID_INDEX;
        return;
    }
    tellIdle();
}

void PulseOutputFloor::Core::lookAtInput()
{
    const uint32_t ring = loop ? loop->alarmStream() : PA_INVALID_INDEX;
    if (ring == PA_INVALID_INDEX)
        return;
    done(pa_context_get_sink_input_info(context, ring, listed<pa_sink_input_info, &Core::inputSeen>,
                                        this));
}

void PulseOutputFloor::Core::inputSeen(const pa_sink_input_info& info)
{
    if (!want || !loop || info.index != loop->alarmStream())
        return;
    if (info.index == input && info.sink == sink)
        return;
    input = info.index;
    sink = info.sink;
    done(pa_context_get_sink_info_by_index(context, info.sink,
                                           listed<pa_sink_info, &Core::raiseSink>, this));
}

void PulseOutputFloor::Core::putBackLater(const Change& change)
{
    auto* pair = new std::pair<Core*, Change>(this, change);
    pa_operation* operation = pa_context_get_sink_info_by_name(
        context, change.sink.constData(),
        [](pa_context*, const pa_sink_info* info, int, void* data) {
            auto* p = static_cast<std::pair<Core*, Change>*>(data);
            if (info) {
                p->first->putBack(p->second, info);
                p->second.sink.clear();
                return;
            }
            // The end of the list, or an error: gone with the connection, or no such device.
            Core* core = p->first;
            if (!p->second.sink.isEmpty() && core->context)
                core->putBack(p->second, nullptr);
            delete p;
            --core->busyOps;
            core->step();
        },
        pair);
    if (!done(operation))
        delete pair;
}

void PulseOutputFloor::Core::verifyLater(const Change& change)
{
    auto* pair = new std::pair<Core*, Change>(this, change);
    pa_operation* operation = pa_context_get_sink_info_by_name(
        context, change.sink.constData(),
        [](pa_context*, const pa_sink_info* info, int, void* data) {
            auto* p = static_cast<std::pair<Core*, Change>*>(data);
            Core* core = p->first;
            const auto same = [&](const Change& c) { return c.sink == p->second.sink; };
            if (info) {
                const bool holds = bool(info->mute) == p->second.setMute &&
                                   sameVolume(info->volume, p->second.setVolume);
                if (holds) {
                    for (Change& change : core->changes)
                        if (same(change))
                            change.verified = true;
                } else {
                    std::erase_if(core->changes, same);
                    core->writeNote();
                }
                p->second.sink.clear();
                return;
            }
            // Not there: owed still, kept in the note for a later connection.
            if (!p->second.sink.isEmpty() && core->context &&
                std::any_of(core->changes.begin(), core->changes.end(), same)) {
                std::erase_if(core->changes, same);
                std::erase_if(core->absent, same);
                core->absent.push_back(p->second);
            }
            delete p;
            --core->busyOps;
            core->step();
        },
        pair);
    if (!done(operation))
        delete pair;
}

void PulseOutputFloor::Core::raiseSink(const pa_sink_info& info)
{
    if (!want || info.index != sink)
        return;
    // The ring's stream moved: the devices left behind are the person's again.
    std::vector<Change> behind;
    for (const Change& change : changes)
        if (change.sink != info.name)
            behind.push_back(change);
    for (const Change& change : behind)
        putBackLater(change);
    // The ring's own stream plays at full volume, whatever a mixer kept for it; not where the
    // stream's volume is the device's own (flat volumes), which would lift headphones too.
    if (input != PA_INVALID_INDEX && !(info.flags & PA_SINK_FLAT_VOLUME)) {
        pa_cvolume full;
        pa_cvolume_set(&full, info.volume.channels, PA_VOLUME_NORM);
        done(pa_context_set_sink_input_mute(context, input, 0, answered, this));
        done(pa_context_set_sink_input_volume(context, input, &full, answered, this));
    }
    // Raised before (a replay, an earlier connection, a copy that crashed): what the person had
    // stays.
    auto known = std::find_if(changes.begin(), changes.end(),
                              [&](const Change& c) { return c.sink == info.name; });
    Change change;
    change.sink = info.name;
    change.hadMute = known != changes.end() ? known->hadMute : bool(info.mute);
    change.hadVolume = known != changes.end() ? known->hadVolume : info.volume;
    change.setMute = false;
    change.setVolume = info.volume;
    change.verified = true;
    if (!inEars(info)) {
        const pa_volume_t floor = kFloorVolume;
        for (int c = 0; c < change.setVolume.channels; ++c)
            change.setVolume.values[c] = std::max(change.setVolume.values[c], floor);
    }
    if (!info.mute && pa_cvolume_equal(&change.setVolume, &info.volume))
        return;
    if (known != changes.end())
        *known = change;
    else
        changes.push_back(change);
    changedSink = info.index;
    // What the person had is on disk before the device changes, so a crash cannot lose it;
    // the device is changed once the note is written, or after a short wait regardless.
    writeNote();
    applies.push_back(Apply{info.index, bool(info.mute),
                            !pa_cvolume_equal(&change.setVolume, &info.volume), change.setVolume,
                            noteAsked});
    applyWait.start(*loop, kNoteWaitMs);
}

void PulseOutputFloor::Core::putBack(const Change& change, const pa_sink_info* info)
{
    const auto same = [&](const Change& c) { return c.sink == change.sink; };
    if (!info) {
        // Not there now: owed still, for a later connection.
        if (std::any_of(changes.begin(), changes.end(), same)) {
            std::erase_if(changes, same);
            std::erase_if(absent, same);
            absent.push_back(change);
        }
        writeNote();
        return;
    }
    std::erase_if(changes, same);
    std::erase_if(absent, same);
    writeNote();
    // A device the person changed during the ring keeps what they chose.
    if (bool(info->mute) != change.setMute || !sameVolume(info->volume, change.setVolume))
        return;
    if (!pa_cvolume_equal(&info->volume, &change.hadVolume) &&
        change.hadVolume.channels == info->volume.channels)
        done(pa_context_set_sink_volume_by_index(context, info->index, &change.hadVolume, answered,
                                                 this));
    if (change.hadMute != bool(info->mute))
        done(pa_context_set_sink_mute_by_index(context, info->index, change.hadMute, answered,
                                               this));
}

PulseOutputFloor::PulseOutputFloor(PulseConnection& connection, const QString& noteFolder,
                                   QObject* parent)
    : QObject(parent), m_connection(connection), m_core(std::make_shared<Core>())
{
    m_core->noteFile = std::make_shared<RaiseNote>(noteFolder);
    m_core->post = connection.poster();
    m_core->postAndStart = connection.poster(true);
    m_connection.addClient(m_core);
}

PulseOutputFloor::~PulseOutputFloor()
{
    // Put back if the loop still runs; else the next start does it from the note.
    m_connection.postIfRunning([core = m_core](PulseLoop& loop) {
        core->want = false;
        core->step();
        loop.checkIdle();
    });
    m_connection.removeClient(m_core);
}

QString PulseOutputFloor::defaultNoteFolder()
{
    return RaiseNote::defaultFolder();
}

void PulseOutputFloor::raise()
{
    const quint64 request = ++m_core->asked;
    m_connection.post([core = m_core, request](PulseLoop& loop) {
        core->want = true;
        // Looked at afresh: a device put back since, or turned down meanwhile, is raised again.
        core->look = true;
        core->sink = PA_INVALID_INDEX;
        core->take(loop, request);
    });
}

void PulseOutputFloor::restore()
{
    // Nothing raised: no connection is made for it.
    const quint64 request = ++m_core->asked;
    m_connection.postIfRunning([core = m_core, request](PulseLoop& loop) {
        core->want = false;
        core->take(loop, request);
    });
}

void PulseOutputFloor::restoreLeftover()
{
    // Read off the window's thread; a connection only for a note that holds something.
    m_core->note->submit([file = m_core->noteFile, start = m_core->postAndStart,
                          self = std::weak_ptr<Core>(m_core)] {
        std::vector<Change> read = readNoteEntries(*file);
        if (read.empty())
            return;
        start([read = std::move(read), self](PulseLoop& loop) {
            if (const std::shared_ptr<Core> core = self.lock())
                core->merge(loop, read, 0);
        });
    });
}

bool PulseOutputFloor::finish(QDeadlineTimer deadline)
{
    quint64 request = 0;
    if (m_connection.running()) {
        request = ++m_core->asked;
        m_connection.post([core = m_core, request](PulseLoop& loop) {
            core->want = false;
            core->take(loop, request);
        });
    }
    while (m_core->settled < request || !m_core->note->idle()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}
