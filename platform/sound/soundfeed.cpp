/*
 * Opens sound files on detached threads, one per path at a time, and either streams their PCM into
 * a Feed's ring buffer or decodes them whole into a HeldSound. startFeeding and decodeWhole both
 * go through claim, which records the latest wish for a path in a process-wide map and starts a
 * thread only when none is already opening that path. The thread opens the file, takes whichever
 * claim stands by then, and runs decodeAll or feedFrom. Within a Feed, the decoder thread calls
 * opened, put and the wait functions, while the player calls take, drained, setLooping and cancel;
 * m_mutex and m_changed hand room and data between them.
 */
#include "platform/sound/soundfeed.h"

#include "platform/sound/miditune.h"
#include "platform/sound/soundfilereader.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

namespace sound {

namespace {

// A second decoded ahead: a decoder held up by a busy disk is not heard, and a change of
// looping near the end still comes in time.
constexpr int kAheadSeconds = 1;
// Each read and each wait for room is this many frames; the ring is never smaller than four of
// them.
constexpr qint64 kChunkFrames = 2048;
// The built-in sound is seconds long; anything held is capped so a song cannot fill memory.
constexpr qint64 kMaxHeldSeconds = 180;

// Raised by claim before each thread is started and lowered by Counted as the thread ends, so
// threads stuck in an open still count.
std::atomic<int> g_threads{0};

// A thread counted while it lives.
class Counted
{
public:
    // Only names the thread; the count was already raised by claim.
    explicit Counted(const char* name) { pthread_setname_np(pthread_self(), name); }
    ~Counted() { --g_threads; }
};

// A file read as PCM; at its end it may go on from its beginning.
class Source
{
public:
    virtual ~Source() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    virtual void setLooping(bool on) = 0;
    // Up to frames frames; 0 at the end.
    virtual qint64 read(qint16* samples, qint64 frames) = 0;
};

class FileSource final : public Source
{
public:
    explicit FileSource(std::unique_ptr<SoundFileReader> reader) : m_reader(std::move(reader)) {}
    int rate() const override { return m_reader->sampleRate(); }
    int channels() const override { return m_reader->channels(); }
    void setLooping(bool on) override { m_looping = on; }
    qint64 read(qint16* samples, qint64 frames) override
    {
        qint64 got = m_reader->read(samples, frames);
        // A failed rewind leaves got at 0, so the caller sees the end.
        if (got == 0 && m_looping && m_reader->rewind())
            got = m_reader->read(samples, frames);
        return got;
    }

private:
    std::unique_ptr<SoundFileReader> m_reader;
    bool m_looping = false;
};

class TuneSource final : public Source
{
public:
    explicit TuneSource(std::unique_ptr<midi::Tune> tune) : m_tune(std::move(tune)) {}
    int rate() const override { return midi::Tune::kSampleRate; }
    int channels() const override { return midi::Tune::kChannels; }
    void setLooping(bool on) override { m_tune->setLooping(on); }
    qint64 read(qint16* samples, qint64 frames) override
    {
        // A negative result from render is clamped to 0, which callers take as the end.
        return std::max<qint64>(0, m_tune->render(samples, frames));
    }

private:
    std::unique_ptr<midi::Tune> m_tune;
};

// Only a regular file is decoded. O_NONBLOCK lets a FIFO's open return at once, to be refused;
// an open on a hung mount still blocks, but only this thread. What is no visible regular file
// (nothing, a folder, a FIFO, a hidden file) counts as missing, as the chosen file always has.
std::unique_ptr<Source> openSource(const QString& path, bool* missing = nullptr)
{
    // Stays true for a hidden name, a non-regular file or an open failing with ENOENT or ENOTDIR;
    // other open errors, and any failure after a regular file is found, are not reported as
    // missing.
    bool notThere = true;
    const auto result = [&](std::unique_ptr<Source> source) {
        if (missing)
            *missing = notThere;
        return source;
    };
    if (path.isEmpty() || QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
        return result(nullptr);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        notThere = errno == ENOENT || errno == ENOTDIR;
        return result(nullptr);
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return result(nullptr);
    }
    notThere = false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (midi::isMidiPath(path)) {
        QByteArray bytes;
        // An oversized file leaves bytes empty, and a short read is cut to what arrived; either
        // way the bytes go to fromData as they are.
        if (info.st_size <= midi::Tune::kMaxFileBytes) {
            bytes.resize(qsizetype(info.st_size));
            qsizetype at = 0;
            while (at < bytes.size()) {
                const ssize_t got = ::read(fd, bytes.data() + at, size_t(bytes.size() - at));
                if (got <= 0)
                    break;
                at += got;
            }
            bytes.truncate(at);
        }
        ::close(fd);
        std::unique_ptr<midi::Tune> tune = midi::Tune::fromData(bytes);
        return tune ? std::make_unique<TuneSource>(std::move(tune)) : nullptr;
    }
    // The descriptor is handed on to the reader and is not closed here.
    std::unique_ptr<SoundFileReader> reader = SoundFileReader::fromDescriptor(fd);
    return reader ? std::make_unique<FileSource>(std::move(reader)) : nullptr;
}

void feedFrom(Source& source, Feed& feed)
{
    const int channels = source.channels();
    std::vector<qint16> chunk(size_t(kChunkFrames * channels));
    // The source does not loop until the feed asks for it, so a file that is not looped still
    // reaches its end.
    bool looping = false;
    source.setLooping(false);
    bool first = true;
    bool restarted = false;
    qint64 sinceStart = 0;
    for (;;) {
        // Returns false only when cancelled; before opened the ring is empty, so the first wait
        // passes at once.
        if (!feed.waitForRoom(kChunkFrames))
            return;
        const qint64 got = source.read(chunk.data(), kChunkFrames);
        sinceStart += got;
        // Called after the first read, so the ring is sized only once the source has been read.
        if (first) {
            feed.opened(source.rate(), channels);
            first = false;
        }
        // A put of 0 frames marks the end; the result is the player's current looping wish.
        const bool wanted = feed.put(chunk.data(), got);
        if (got == 0) {
            // A tune cannot start again once ended: it stays ended.
            if (restarted && sinceStart == 0)
                return;
            // A short file may be decoded to its end before its start asks it to loop.
            if (!feed.waitAtEnd())
                return;
            source.setLooping(looping = true);
            // If the read right after this also gives 0 (a tune that cannot restart), the check
            // above ends the thread instead of waiting forever.
            restarted = true;
            sinceStart = 0;
            continue;
        }
        // A change of looping reaches the source only at the next chunk, behind whatever the ring
        // already holds.
        if (wanted != looping)
            source.setLooping(looping = wanted);
    }
}

std::shared_ptr<const HeldSound> decodeAll(const QString& path, Source& source)
{
    auto held = std::make_shared<HeldSound>();
    held->path = path;
    held->rate = source.rate();
    held->channels = source.channels();
    // At 48000 Hz this is 8,640,000 frames; a sound that runs longer yields null.
    const qint64 limit = kMaxHeldSeconds * held->rate;
    qint64 frames = 0;
    for (;;) {
        // The buffer grows by one chunk ahead of each read, and is cut back to the frames actually
        // read afterwards.
        held->samples.resize(size_t((frames + kChunkFrames) * held->channels));
        const qint64 got =
            source.read(held->samples.data() + frames * held->channels, kChunkFrames);
        frames += got;
        if (got == 0)
            break;
        if (frames > limit)
            return nullptr;
    }
    held->samples.resize(size_t(frames * held->channels));
    held->samples.shrink_to_fit();
    // An empty file yields null, as does one that could not be decoded.
    return frames > 0 ? held : nullptr;
}

// Who wants the sound of a path that a thread opens.
struct Claim
{
    std::shared_ptr<Feed> feed;
    std::function<void(std::shared_ptr<const HeldSound>)> whole;
};

// Never destroyed: a thread left hanging in an open may come back after the program's end began.
struct Openings
{
    std::mutex mutex;
    std::map<QString, Claim> byPath;
};

Openings& openings()
{
    static auto* all = new Openings;
    return *all;
}

void openThread(const QString& path)
{
    const Counted counted("zegarnik-open");
    bool missing = false;
    std::unique_ptr<Source> source = openSource(path, &missing);
    Claim claim;
    {
        Openings& all = openings();
        std::lock_guard lock(all.mutex);
        // The entry is always there: claim created it before starting this thread, and only this
        // thread erases it.
        auto it = all.byPath.find(path);
        // Whatever claim was made last while the open ran wins; once the entry is erased, a new
        // claim starts a new thread.
        claim = std::move(it->second);
        all.byPath.erase(it);
    }
    if (claim.whole) {
        // The callback runs on this thread.
        claim.whole(source ? decodeAll(path, *source) : nullptr);
        return;
    }
    const std::shared_ptr<Feed>& feed = claim.feed;
    if (!feed || feed->cancelled())
        return;
    if (!source) {
        feed->fail(missing);
        return;
    }
    feedFrom(*source, *feed);
}

void claim(const QString& path, Claim claim)
{
    Openings& all = openings();
    Claim earlier;
    {
        std::lock_guard lock(all.mutex);
        // fresh is true only when no thread is opening this path, so a path gets one thread at a
        // time.
        auto [it, fresh] = all.byPath.try_emplace(path);
        earlier = std::exchange(it->second, std::move(claim));
        if (fresh) {
            ++g_threads;
            std::thread(openThread, path).detach();
        }
    }
    // Still waiting on a hung open: the earlier claim gets nothing.
    if (earlier.whole)
        earlier.whole(nullptr);
}

} // namespace

Feed::Feed(QString path) : m_path(std::move(path)) {}

// A held feed is Ready at once and has no ring; take and drained read m_held instead.
Feed::Feed(std::shared_ptr<const HeldSound> held)
    : m_path(held->path), m_status(Status::Ready), m_rate(held->rate), m_channels(held->channels),
      m_held(std::move(held))
{
}

void Feed::tell()
{
    if (m_listener && !m_cancelled)
        m_listener();
}

void Feed::opened(int rate, int channels)
{
    {
        std::lock_guard lock(m_mutex);
        m_rate = rate;
        m_channels = channels;
        // Ring samples = max(rate × 1 s, 8192 frames) × channels: 44100 Hz stereo gives 88200
        // samples, 8000 Hz mono gives 8192.
        m_ring.resize(
            size_t(std::max<qint64>(qint64(rate) * kAheadSeconds, 4 * kChunkFrames) * channels));
    }
}

void Feed::fail(bool missing)
{
    // Called on the decoder thread; the listener learns of the failure through tell.
    m_missing = missing;
    m_status = Status::Failed;
    tell();
}

bool Feed::waitForRoom(qint64 frames)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        // Room is counted in samples; an empty ring, before opened, always has room.
        return m_cancelled || m_ring.empty() ||
               m_ring.size() - m_count >= size_t(frames * m_channels);
    });
    return !m_cancelled;
}

bool Feed::put(const qint16* samples, qint64 frames)
{
    bool wake = false;
    bool looping = false;
    {
        std::lock_guard lock(m_mutex);
        const size_t count = size_t(frames * m_channels);
        for (size_t i = 0; i < count; ++i)
            m_ring[(m_head + m_count + i) % m_ring.size()] = samples[i];
        m_count += count;
        if (frames == 0)
            m_ended = true;
        // take left the player short, so it is woken now that more has come.
        wake = std::exchange(m_starved, false);
        looping = m_looping;
    }
    // The first put moves the feed from Opening to Ready and tells the listener even without
    // starvation.
    if (m_status == Status::Opening) {
        m_status = Status::Ready;
        wake = true;
    }
    if (wake)
        tell();
    return looping;
}

bool Feed::waitAtEnd()
{
    std::unique_lock lock(m_mutex);
    // Woken by setLooping(true) or cancel.
    m_changed.wait(lock, [&] { return m_cancelled || m_looping; });
    return !m_cancelled;
}

size_t Feed::take(char* out, size_t bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_channels <= 0)
        return 0;
    const size_t frameBytes = sizeof(qint16) * size_t(m_channels);
    // Only whole frames are copied: 4098 bytes of stereo are 1024 frames, or 2048 samples.
    const size_t asked = bytes / frameBytes * size_t(m_channels);
    size_t wanted = asked;
    auto* to = reinterpret_cast<qint16*>(out);
    size_t given = 0;
    if (m_held) {
        const std::vector<qint16>& all = m_held->samples;
        // The check on empty stops a looping empty sound from spinning forever.
        while (given < wanted && !all.empty()) {
            // At the end of the held sound, a looping feed wraps to the start; otherwise take
            // gives what it has.
            if (m_heldAt == all.size()) {
                if (!m_looping)
                    break;
                m_heldAt = 0;
            }
            const size_t n = std::min(wanted - given, all.size() - m_heldAt);
            std::memcpy(to + given, all.data() + m_heldAt, n * sizeof(qint16));
            given += n;
            m_heldAt += n;
        }
        return given * sizeof(qint16);
    }
    wanted = std::min(wanted, m_count);
    while (given < wanted) {
        // Copies in at most two pieces, the second starting after the ring's end wraps to index 0.
        const size_t n = std::min(wanted - given, m_ring.size() - m_head);
        std::memcpy(to + given, m_ring.data() + m_head, n * sizeof(qint16));
        given += n;
        m_head = (m_head + n) % m_ring.size();
        m_count -= n;
    }
    // A short take before the end marks starvation, so the next put tells the listener.
    if (given < asked && !m_ended)
        m_starved = true;
    // Wakes a decoder waiting for room.
    if (given > 0)
        m_changed.notify_all();
    return given * sizeof(qint16);
}

bool Feed::drained()
{
    std::lock_guard lock(m_mutex);
    if (m_held)
        return !m_looping && m_heldAt == m_held->samples.size();
    return m_ended && m_count == 0;
}

void Feed::setLooping(bool on)
{
    {
        std::lock_guard lock(m_mutex);
        m_looping = on;
        // Decoded to its end before: the decoder goes on from the beginning.
        if (on && !m_held)
            m_ended = false;
    }
    m_changed.notify_all();
}

void Feed::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    // Wakes both waits on the decoder thread, which then return false.
    m_changed.notify_all();
}

void startFeeding(const std::shared_ptr<Feed>& feed)
{
    claim(feed->path(), Claim{feed, {}});
}

void decodeWhole(const QString& path, std::function<void(std::shared_ptr<const HeldSound>)> done)
{
    claim(path, Claim{{}, std::move(done)});
}

// Includes threads still blocked in an open or in a wait on their feed.
int threadsRunning()
{
    return g_threads;
}

} // namespace sound
