#include "platform/sound/pulsemediaplayer.h"

#include "platform/sound/pulseconnection.h"
#include "platform/sound/soundfeed.h"

#include <QThread>
#include <QTimer>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <mutex>

namespace {

using State = platform::MediaPlayer::State;

// The stream's target buffer: short, so a start is heard at once, long enough for a busy
// machine's loop to keep it filled.
constexpr pa_usec_t kBufferUsec = 200 * PA_USEC_PER_MSEC;
// How often a stream's position is asked for, and after how many answers without a move a
// stream that was heard counts as stalled.
constexpr int kPollMs = 250;
constexpr int kStillPolls = 6;
// A stream that failed before it was heard (no device yet) is tried again this often.
constexpr int kRetryMs = 1000;
// Without a ready connection this long after a start, the sound is reported unavailable.
constexpr int kNoServerMs = 2000;
// A prepared file is kept this long for the due start, even a few seconds late.
constexpr int kPreparedMs = 15000;

quint64 word(quint64 play, State state)
{
    return play << 8 | quint64(state);
}

// Hands the loop's and the decoders' news to the player on the window's thread; nothing once
// the player is gone.
struct Relay
{
    std::mutex mutex;
    PulseMediaPlayer* player = nullptr;

    // function(player) runs on the player's thread, from its event loop.
    template <typename Function> void send(Function function)
    {
        std::lock_guard lock(mutex);
        if (PulseMediaPlayer* to = player)
            QMetaObject::invokeMethod(
                to, [to, function = std::move(function)] { function(to); }, Qt::QueuedConnection);
    }
};

} // namespace

// The player's side on the loop's thread.
struct PulseMediaPlayer::Core final : PulseConnection::Client
{
    // The play and its state, written by both threads: a play's news count only while it is
    // the current one.
    std::atomic<quint64> stateWord{0};
    std::atomic<bool> finished{false};
    std::shared_ptr<Relay> relay = std::make_shared<Relay>();

    // The loop's thread only.
    PulseLoop* loop = nullptr;
    pa_stream* stream = nullptr;
    std::shared_ptr<sound::Feed> feed;
    quint64 play = 0;
    Role role = Role::Alarm;
    bool active = false;
    bool prepared = false;
    bool wasSounding = false;
    bool draining = false;
    bool toldUnavailable = false;
    uint64_t readIndex = 0;
    int stillPolls = 0;
    LoopTimer poll{[this] { askPosition(); }};
    LoopTimer retry{[this] { makeStream(); }};
    LoopTimer noServer{[this] { tellUnavailable(); }};
    LoopTimer preparedFor{[this] {
        prepared = false;
        if (loop)
            loop->checkIdle();
    }};

    bool busy() const override { return active || prepared; }

    void connected(PulseLoop& l) override
    {
        loop = &l;
        noServer.stop();
        if (active && feed && !stream)
            makeStream();
    }

    void disconnected(PulseLoop& l) override
    {
        loop = &l;
        const bool had = stream != nullptr;
        dropStream();
        if (!active)
            return;
        if (had && wasSounding)
            stall();
        else
            tellUnavailable();
    }

    void released(PulseLoop&) override
    {
        dropStream();
        poll.stop();
        retry.stop();
        noServer.stop();
        preparedFor.stop();
        prepared = false;
        loop = nullptr;
    }

    void setState(State state)
    {
        quint64 now = stateWord;
        while ((now >> 8) == play && !stateWord.compare_exchange_weak(now, word(play, state))) {
        }
    }

    void start(PulseLoop& l, quint64 newPlay, std::shared_ptr<sound::Feed> newFeed, Role newRole)
    {
        loop = &l;
        stop();
        play = newPlay;
        feed = std::move(newFeed);
        role = newRole;
        active = true;
        // The start the prepare was for has come: the connection is kept for the sound now.
        prepared = false;
        preparedFor.stop();
        wasSounding = false;
        draining = false;
        toldUnavailable = false;
        if (!l.context())
            noServer.start(l, kNoServerMs);
        makeStream();
    }

    void stop()
    {
        dropStream();
        if (feed)
            feed->cancel();
        feed.reset();
        active = false;
        retry.stop();
        noServer.stop();
    }

    void feedChanged(PulseLoop& l, const sound::Feed* changed)
    {
        loop = &l;
        if (!feed || feed.get() != changed)
            return;
        if (!stream)
            makeStream();
        else if (pa_stream_get_state(stream) == PA_STREAM_READY)
            write(pa_stream_writable_size(stream));
    }

    void makeStream()
    {
        if (!loop || stream || !active || !feed || feed->status() != sound::Feed::Status::Ready)
            return;
        setState(State::WaitingForOutput);
        pa_context* context = loop->context();
        if (!context)
            return;
        const pa_sample_spec format{PA_SAMPLE_S16LE, uint32_t(feed->rate()),
                                    uint8_t(feed->channels())};
        if (!pa_sample_spec_valid(&format)) {
            failFeed();
            return;
        }
        const bool alarm = role == Role::Alarm;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Zegarnik");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "zegarnik");
        pa_proplist_sets(props, PA_PROP_MEDIA_ICON_NAME, "zegarnik");
        // "alarm", never "event": GNOME ties event streams to the volume of its alert sounds.
        // The preview is music played to choose it: the level set for that, untouched.
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, alarm ? "alarm" : "music");
        const char* name = alarm ? "Budzenie" : "Odsłuch dźwięku";
        pa_proplist_sets(props, PA_PROP_MEDIA_NAME, name);
        stream = pa_stream_new_with_proplist(context, name, &format, nullptr, props);
        pa_proplist_free(props);
        if (!stream) {
            retry.start(*loop, kRetryMs);
            return;
        }
        pa_stream_set_state_callback(
            stream, [](pa_stream* s, void* data) { static_cast<Core*>(data)->streamState(s); },
            this);
        pa_stream_set_write_callback(
            stream,
            [](pa_stream* s, size_t bytes, void* data) {
                auto* core = static_cast<Core*>(data);
                if (s == core->stream)
                    core->write(bytes);
            },
            this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(kBufferUsec, &format));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        readIndex = 0;
        stillPolls = 0;
        if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr,
                                       nullptr) < 0)
            streamFailed();
    }

    void streamState(pa_stream* s)
    {
        if (s != stream)
            return;
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY:
            if (role == Role::Alarm)
                loop->setAlarmStream(pa_stream_get_index(s));
            poll.start(*loop, kPollMs);
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            streamFailed();
            break;
        default:
            break;
        }
    }

    void streamFailed()
    {
        const int error = loop && loop->context() ? pa_context_errno(loop->context()) : PA_OK;
        dropStream();
        if (!active)
            return;
        if (wasSounding) {
            // Killed by the server, or its device went: a new start is the ring's to make.
            stall();
            return;
        }
        if (error == PA_ERR_NOENTITY)
            tellUnavailable();
        retry.start(*loop, kRetryMs);
    }

    void stall()
    {
        setState(State::Stalled);
        if (feed)
            feed->cancel();
        feed.reset();
        retry.stop();
        // Still active: the connection stays, and comes back, until the ring stops or starts
        // its sound again.
    }

    void dropStream()
    {
        poll.stop();
        if (!stream)
            return;
        if (loop && loop->alarmStream() == pa_stream_get_index(stream))
            loop->setAlarmStream(PA_INVALID_INDEX);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        if (pa_stream_get_state(stream) == PA_STREAM_READY ||
            pa_stream_get_state(stream) == PA_STREAM_CREATING)
            pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
        draining = false;
    }

    void write(size_t bytes)
    {
        if (!stream || draining || !feed)
            return;
        while (bytes > 0) {
            void* data = nullptr;
            size_t size = bytes;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || !data)
                return;
            const size_t got = feed->take(static_cast<char*>(data), size);
            if (got == 0) {
                pa_stream_cancel_write(stream);
                break;
            }
            pa_stream_write(stream, data, got, nullptr, 0, PA_SEEK_RELATIVE);
            bytes -= std::min(bytes, got);
            if (got < size)
                break;
        }
        if (feed->drained())
            drain();
    }

    // The whole file is handed over: it has played to its end once the server has sounded it.
    void drain()
    {
        draining = true;
        pa_operation* operation = pa_stream_drain(
            stream,
            [](pa_stream* s, int success, void* data) {
                auto* core = static_cast<Core*>(data);
                if (s == core->stream && success)
                    core->ended();
            },
            this);
        if (operation)
            pa_operation_unref(operation);
    }

    void ended()
    {
        setState(State::Idle);
        stop();
        tellWindow(&PulseMediaPlayer::playedToEnd);
        loop->checkIdle();
    }

    void askPosition()
    {
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY)
            return;
        pa_operation* operation = pa_stream_update_timing_info(
            stream,
            [](pa_stream* s, int success, void* data) {
                auto* core = static_cast<Core*>(data);
                if (s == core->stream)
                    core->positionKnown(success);
            },
            this);
        if (operation)
            pa_operation_unref(operation);
        else
            poll.start(*loop, kPollMs);
    }

    void positionKnown(int success)
    {
        const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
        const bool moved = timing && !pa_stream_is_corked(stream) &&
                           timing->read_index_corrupt == 0 &&
                           uint64_t(timing->read_index) > readIndex;
        if (moved) {
            readIndex = uint64_t(timing->read_index);
            stillPolls = 0;
            if (!wasSounding) {
                wasSounding = true;
                noServer.stop();
            }
            if (!draining)
                setState(State::Sounding);
        } else if (wasSounding && !draining && ++stillPolls >= kStillPolls) {
            dropStream();
            stall();
            loop->checkIdle();
            return;
        }
        poll.start(*loop, kPollMs);
    }

    void tellUnavailable()
    {
        if (!active || wasSounding || toldUnavailable)
            return;
        toldUnavailable = true;
        tellWindow(&PulseMediaPlayer::soundUnavailable);
    }

    void failFeed()
    {
        if (feed)
            feed->fail();
    }

    // A signal for the play under way, emitted on the window's thread if still current.
    void tellWindow(void (PulseMediaPlayer::*signal)())
    {
        relay->send([of = play, signal](PulseMediaPlayer* player) {
            if (player->m_play == of)
                Q_EMIT(player->*signal)();
        });
    }
};

PulseMediaPlayer::PulseMediaPlayer(PulseConnection& connection, QObject* parent)
    : MediaPlayer(parent), m_connection(connection), m_core(std::make_shared<Core>())
{
    m_core->relay->player = this;
    m_connection.addClient(m_core);
}

PulseMediaPlayer::~PulseMediaPlayer()
{
    {
        std::lock_guard lock(m_core->relay->mutex);
        m_core->relay->player = nullptr;
    }
    if (m_feed)
        m_feed->cancel();
    if (m_prepared)
        m_prepared->cancel();
    m_connection.postIfRunning([core = m_core](PulseLoop& loop) {
        core->stop();
        core->released(loop);
        loop.checkIdle();
    });
    m_connection.removeClient(m_core);
}

void PulseMediaPlayer::SetPlayerFile(const QString& path)
{
    release();
    m_path = path;
}

void PulseMediaPlayer::ClearPlayerFlag()
{
    // The flag is auto-start; this player never starts by itself, so there is nothing to clear.
}

void PulseMediaPlayer::RewindPlayer()
{
    // A stopped player starts from the beginning anyway; a sounding one starts again.
    if (isSounding())
        start();
}

void PulseMediaPlayer::StartPlayer()
{
    if (!isSounding())
        start();
}

void PulseMediaPlayer::StopPlayer()
{
    release();
}

void PulseMediaPlayer::setLooping(bool on)
{
    m_looping = on;
    if (m_feed)
        m_feed->setLooping(on);
}

void PulseMediaPlayer::setRole(Role role)
{
    m_role = role;
}

platform::MediaPlayer::State PulseMediaPlayer::state() const
{
    return State(m_core->stateWord.load() & 0xff);
}

bool PulseMediaPlayer::isSounding() const
{
    const State now = state();
    return now != State::Idle && now != State::Stalled;
}

std::shared_ptr<sound::Feed> PulseMediaPlayer::newFeed(const QString& path)
{
    auto feed = std::make_shared<sound::Feed>(path);
    const std::weak_ptr<Core> core = m_core;
    const std::shared_ptr<Relay> relay = m_core->relay;
    const sound::Feed* raw = feed.get();
    const std::weak_ptr<sound::Feed> weak = feed;
    feed->setListener([core, relay, raw, weak, post = m_connection.poster()] {
        if (raw->status() == sound::Feed::Status::Failed) {
            relay->send([weak](PulseMediaPlayer* player) {
                if (const std::shared_ptr<sound::Feed> failed = weak.lock())
                    player->feedFailed(failed.get());
            });
            return;
        }
        post([core, raw](PulseLoop& loop) {
            if (const std::shared_ptr<Core> c = core.lock())
                c->feedChanged(loop, raw);
        });
    });
    sound::startFeeding(feed);
    return feed;
}

void PulseMediaPlayer::feedFailed(const sound::Feed* feed)
{
    if (m_prepared.get() == feed) {
        m_prepared.reset();
        return;
    }
    if (m_feed.get() != feed)
        return;
    const QString path = m_feed->path();
    const bool missing = m_feed->missing();
    release();
    if (missing)
        Q_EMIT fileMissing(path);
    else
        Q_EMIT playbackFailed(path);
}

void PulseMediaPlayer::prepareStart()
{
    if (isSounding() || m_path.isEmpty())
        return;
    // The connection comes up now, so the start costs no round trips.
    m_connection.post([core = m_core](PulseLoop& loop) {
        core->prepared = true;
        core->preparedFor.start(loop, kPreparedMs);
    });
    if ((m_held && m_held->path == m_path) || (m_prepared && m_prepared->path() == m_path))
        return;
    if (m_prepared)
        m_prepared->cancel();
    m_prepared = newFeed(m_path);
    const quint64 count = ++m_preparedCount;
    QTimer::singleShot(kPreparedMs, this, [this, count] {
        if (m_preparedCount == count && m_prepared) {
            m_prepared->cancel();
            m_prepared.reset();
        }
    });
}

void PulseMediaPlayer::start()
{
    release();
    const quint64 play = ++m_play;
    if (m_path.isEmpty()) {
        m_core->stateWord = word(play, State::Idle);
        return;
    }
    std::shared_ptr<sound::Feed> feed;
    if (m_held && m_held->path == m_path) {
        feed = std::make_shared<sound::Feed>(m_held);
    } else if (m_prepared && m_prepared->path() == m_path) {
        feed = std::exchange(m_prepared, nullptr);
    } else {
        feed = newFeed(m_path);
    }
    feed->setLooping(m_looping);
    m_feed = feed;
    m_core->stateWord =
        word(play, feed->status() == sound::Feed::Status::Ready ? State::WaitingForOutput
                                                                : State::Opening);
    m_connection.post([core = m_core, play, feed, role = m_role](PulseLoop& loop) {
        core->start(loop, play, feed, role);
        loop.checkIdle();
    });
    // Failed while prepared, before it was current: told again, from the event loop.
    if (feed->status() == sound::Feed::Status::Failed)
        QTimer::singleShot(0, this, [this, weak = std::weak_ptr<sound::Feed>(feed)] {
            if (const std::shared_ptr<sound::Feed> failed = weak.lock())
                feedFailed(failed.get());
        });
}

void PulseMediaPlayer::release()
{
    if (!m_feed)
        return;
    m_feed->cancel();
    m_feed.reset();
    const quint64 play = m_play;
    m_core->stateWord = word(play, State::Idle);
    m_connection.postIfRunning([core = m_core, play](PulseLoop& loop) {
        if (core->play == play) {
            core->stop();
            loop.checkIdle();
        }
    });
}

void PulseMediaPlayer::holdInMemory(const QString& path)
{
    if (path.isEmpty() || path == m_holdPath)
        return;
    m_holdPath = path;
    m_held.reset();
    sound::decodeWhole(
        path, [relay = m_core->relay, path](std::shared_ptr<const sound::HeldSound> sound) {
            if (sound)
                relay->send([path, sound](PulseMediaPlayer* player) {
                    if (player->m_holdPath == path)
                        player->m_held = sound;
                });
        });
}

void PulseMediaPlayer::releaseHeld()
{
    m_holdPath.clear();
    m_held.reset();
}

bool PulseMediaPlayer::finish(QDeadlineTimer deadline)
{
    release();
    if (m_prepared) {
        m_prepared->cancel();
        m_prepared.reset();
    }
    m_core->finished = false;
    // No loop, nothing of the player's on it: none is started only to be stopped.
    m_connection.postIfRunning([core = m_core](PulseLoop& loop) {
        core->stop();
        core->prepared = false;
        core->preparedFor.stop();
        core->finished = true;
        loop.checkIdle();
    });
    while (!((m_core->finished || !m_connection.running()) && sound::threadsRunning() == 0)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}
