#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The player's samples on their way from a file to the sound server's stream. Every file is
// checked, opened and decoded on threads of their own, never on the window's thread nor on the
// sound loop's: an open on a hung network folder then only holds that thread. Such a thread is
// left behind, owning nothing but what it shares here; at most one waits on any one path.
namespace sound {

// A sound decoded whole: interleaved 16-bit samples.
struct HeldSound
{
    QString path;
    int rate = 0;
    int channels = 0;
    std::vector<qint16> samples;
};

// What the sound loop plays: samples decoded ahead into a buffer by a thread of its own, or read
// straight from a sound held in memory.
class Feed final
{
public:
    enum class Status { Opening, Ready, Failed };

    explicit Feed(QString path);
    explicit Feed(std::shared_ptr<const HeldSound> held);
    Q_DISABLE_COPY_MOVE(Feed)

    const QString& path() const { return m_path; }
    Status status() const { return m_status; }
    // Once Ready.
    int rate() const { return m_rate; }
    int channels() const { return m_channels; }

    // Called on the decoder's thread when the status changes, and when samples come after a
    // take() found none. Set before the feed is handed to a decoder.
    void setListener(std::function<void()> listener) { m_listener = std::move(listener); }

    // Copies up to bytes of samples into out; what it gives is whole frames.
    size_t take(char* out, size_t bytes);
    // Nothing left, and nothing to come.
    bool drained();
    // While on, the sound goes on from its beginning at its end.
    void setLooping(bool on);
    // Its decoder ends; nothing more comes.
    void cancel();
    bool cancelled() const { return m_cancelled; }

    // For the decoder.
    void opened(int rate, int channels);
    // missing: the file is not there at all.
    void fail(bool missing = false);
    // Failed because the file is not there.
    bool missing() const { return m_missing; }
    // Blocks until there is room for frames frames; false once cancelled.
    bool waitForRoom(qint64 frames);
    // Adds frames; frames == 0 marks the end. Returns the looping wanted now.
    bool put(const qint16* samples, qint64 frames);
    // At the end: waits for looping to be turned on (true) or for the cancel (false).
    bool waitAtEnd();

private:
    void tell();

    QString m_path;
    std::atomic<Status> m_status{Status::Opening};
    std::atomic<bool> m_cancelled{false};
    // Written before the status turns Failed, which publishes it.
    bool m_missing = false;
    int m_rate = 0;
    int m_channels = 0;
    std::function<void()> m_listener;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // A ring of samples, or the held sound and the place reached in it.
    std::vector<qint16> m_ring;
    size_t m_head = 0;
    size_t m_count = 0;
    std::shared_ptr<const HeldSound> m_held;
    size_t m_heldAt = 0;
    bool m_ended = false;
    bool m_looping = false;
    bool m_starved = false;
};

// Opens path and decodes it into feed on a thread of its own; where a thread still opens path,
// that thread takes feed instead of its earlier one.
void startFeeding(const std::shared_ptr<Feed>& feed);

// Decodes path whole, up to a few minutes, on a thread of its own; done gets the sound, or null,
// on that thread.
void decodeWhole(const QString& path, std::function<void(std::shared_ptr<const HeldSound>)> done);

// Threads of the above that have not ended yet: some may hang in an open.
int threadsRunning();

} // namespace sound
