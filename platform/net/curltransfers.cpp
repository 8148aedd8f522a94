// The fetch module: the update check's GETs with libcurl's multi interface, driven by the event
// loop of the thread that made them (socket notifiers and a timer), so no thread of our own runs,
// and deleting the transfers ends each one at once, its connection closed.

#include "platform/net/fetchmodule.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#include <map>
#include <memory>
#include <optional>

using namespace fetchmodule;

namespace {

bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https");
}

int portOf(const QUrl& url)
{
    return url.port(url.scheme() == u"https" ? 443 : 80);
}

// A redirect is followed to the same origin, or anywhere over HTTPS. So a redirect never leads
// from HTTPS down to plain HTTP, never to another host in the clear, and never to a scheme other
// than the web's (file:, data:). libcurl cannot say "same origin", so it follows none itself.
bool redirectAllowed(const QUrl& from, const QUrl& to)
{
    if (!isWebAddress(to))
        return false;
    if (to.scheme() == u"https")
        return true;
    return to.scheme() == from.scheme() && to.host() == from.host() && portOf(to) == portOf(from);
}

// A Content-Length value: one number, or a list of the same number repeated.
std::optional<qint64> contentLength(const QByteArray& value)
{
    std::optional<qint64> length;
    for (const QByteArray& item : value.split(',')) {
        const QByteArray digits = item.trimmed();
        // More digits would be far beyond any limit here, and could overflow.
        if (digits.isEmpty() || digits.size() > 15)
            return std::nullopt;
        for (const char c : digits)
            if (c < '0' || c > '9')
                return std::nullopt;
        const qint64 number = digits.toLongLong();
        if (length && *length != number)
            return std::nullopt;
        length = number;
    }
    return length;
}

// One page on its way, across its redirects.
struct Load
{
    quint64 request = 0;
    CURL* easy = nullptr;
    QUrl current;
    QDeadlineTimer deadline;
    int redirects = 0;
    QByteArray body;
    // The head bytes of the current hop, every interim answer's included.
    qint64 headBytes = 0;
    // The length the current answer's head has given so far.
    std::optional<qint64> length;
};

// Body bytes as they come; a short count aborts the transfer.
size_t onBody(char* data, size_t size, size_t count, void* opaque)
{
    auto* load = static_cast<Load*>(opaque);
    const size_t bytes = size * count;
    if (bytes > size_t(kMaxBodyBytes - load->body.size()))
        return 0;
    load->body.append(data, qsizetype(bytes));
    return bytes;
}

// Each line of every head, status lines and the blank ends included. libcurl 7.88 takes the last
// of several Content-Length headers and has no limit on the head as a whole.
size_t onHeader(char* data, size_t size, size_t count, void* opaque)
{
    auto* load = static_cast<Load*>(opaque);
    const size_t bytes = size * count;
    load->headBytes += qint64(bytes);
    if (load->headBytes > kMaxHeadBytes)
        return 0;
    const QByteArray line = QByteArray::fromRawData(data, qsizetype(bytes)).trimmed();
    if (line.startsWith("HTTP/")) {
        load->length.reset();
        return bytes;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
        const std::optional<qint64> length = contentLength(line.mid(colon + 1));
        if (!length || (load->length && *load->length != *length))
            return 0;
        load->length = length;
    }
    return bytes;
}

// The notifiers of one of libcurl's sockets.
class SocketWatch final : public QObject
{
public:
    SocketWatch(curl_socket_t socket, QObject* parent)
        : QObject(parent), read(socket, QSocketNotifier::Read, this),
          write(socket, QSocketNotifier::Write, this)
    {
    }

    QSocketNotifier read;
    QSocketNotifier write;
};

class CurlTransfers final : public QObject, public Transfers
{
public:
    CurlTransfers(Sink* sink, qint64 timeLimitMs, const QByteArray& caFile)
        : m_sink(sink), m_timeLimitMs(timeLimitMs), m_caFile(caFile),
          m_agent(
              (QCoreApplication::applicationName() + u'/' + QCoreApplication::applicationVersion())
                  .toUtf8()),
          m_multi(curl_multi_init())
    {
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlTransfers::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlTransfers::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }

    ~CurlTransfers() override
    {
        for (auto& [easy, load] : m_loads) {
            curl_multi_remove_handle(m_multi, easy);
            curl_easy_cleanup(easy);
        }
        m_loads.clear();
        curl_multi_cleanup(m_multi);
    }

    void start(quint64 request, const QUrl& address) override
    {
        CURL* easy = isWebAddress(address) && m_multi ? curl_easy_init() : nullptr;
        if (!easy) {
            report(request, false, {}, {});
            return;
        }
        auto load = std::make_unique<Load>();
        load->request = request;
        load->easy = easy;
        load->deadline = QDeadlineTimer(m_timeLimitMs);
        Load* page = load.get();
        m_loads.emplace(easy, std::move(load));

        // A libcurl older than 7.85 knows neither option: it gets no page rather than no limit.
        if (curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
            return end(page, false);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // A version file needs nothing newer, and the head limits below are written for it.
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_USERAGENT, m_agent.constData());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Without it, the end of a transfer still looking up its host (the time limit, the
        // fetcher deleted) waits on this thread for getaddrinfo, up to the resolver's own limit;
        // with it, the lookup's thread finishes alone. A libcurl before 7.87 lacks it: no page
        // rather than a wait.
        if (curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L) != CURLE_OK)
            return end(page, false);
        // Each check closes its connections: nothing stays open between checks.
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBodyBytes));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, page);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, page);
        if (!m_caFile.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, m_caFile.constData());
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        }
        // No proxy is set: libcurl takes http_proxy, https_proxy and no_proxy from the
        // environment, as the user's other programs do.
        get(page, address);
    }

private:
    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void* watched)
    {
        auto* transfers = static_cast<CurlTransfers*>(self);
        auto* watch = static_cast<SocketWatch*>(watched);
        if (what == CURL_POLL_REMOVE) {
            if (watch) {
                // Its notifier may be the one whose signal runs right now.
                watch->read.setEnabled(false);
                watch->write.setEnabled(false);
                watch->deleteLater();
            }
            return 0;
        }
        if (!watch) {
            watch = new SocketWatch(socket, transfers);
            connect(&watch->read, &QSocketNotifier::activated, transfers,
                    [transfers, socket] { transfers->act(socket, CURL_CSELECT_IN); });
            connect(&watch->write, &QSocketNotifier::activated, transfers,
                    [transfers, socket] { transfers->act(socket, CURL_CSELECT_OUT); });
            curl_multi_assign(transfers->m_multi, socket, watch);
        }
        watch->read.setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
        watch->write.setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
        return 0;
    }

    static int onTimer(CURLM*, long timeoutMs, void* self)
    {
        auto* transfers = static_cast<CurlTransfers*>(self);
        if (timeoutMs < 0)
            transfers->m_timer.stop();
        else
            transfers->m_timer.start(int(timeoutMs));
        return 0;
    }

    void act(curl_socket_t socket, int events)
    {
        int running = 0;
        curl_multi_socket_action(m_multi, socket, events, &running);
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(m_multi, easy);
            const auto found = m_loads.find(easy);
            if (found != m_loads.end())
                conclude(found->second.get(), result);
        }
    }

    // A hop has ended: the page, the next hop, or a failure.
    void conclude(Load* load, CURLcode result)
    {
        if (result != CURLE_OK)
            return end(load, false);
        long status = 0;
        curl_easy_getinfo(load->easy, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        if (status >= 300 && status < 400 &&
            curl_easy_getinfo(load->easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
            location) {
            const QUrl next = QUrl::fromEncoded(location);
            if (++load->redirects > kMaxRedirects || !redirectAllowed(load->current, next))
                return end(load, false);
            return get(load, next);
        }
        end(load, status >= 200 && status < 300);
    }

    void get(Load* load, const QUrl& address)
    {
        const qint64 left = load->deadline.remainingTime();
        if (left == 0)
            return end(load, false);
        load->current = address;
        load->body.clear();
        load->headBytes = 0;
        load->length.reset();
        curl_easy_setopt(load->easy, CURLOPT_URL, address.toEncoded().constData());
        curl_easy_setopt(load->easy, CURLOPT_TIMEOUT_MS, long(left < 0 ? 0 : left));
        if (curl_multi_add_handle(m_multi, load->easy) != CURLM_OK)
            end(load, false);
    }

    void end(Load* load, bool ok)
    {
        QByteArray contentType;
        char* type = nullptr;
        if (ok && curl_easy_getinfo(load->easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            contentType = type;
        const quint64 request = load->request;
        const QByteArray body = ok ? load->body : QByteArray();
        CURL* easy = load->easy;
        m_loads.erase(easy);
        curl_easy_cleanup(easy);
        report(request, ok, body, contentType);
    }

    void report(quint64 request, bool ok, const QByteArray& body, const QByteArray& contentType)
    {
        QMetaObject::invokeMethod(
            this,
            [this, request, ok, body, contentType] {
                m_sink->finished(request, ok, body, contentType);
            },
            Qt::QueuedConnection);
    }

    Sink* m_sink;
    qint64 m_timeLimitMs;
    QByteArray m_caFile;
    QByteArray m_agent;
    CURLM* m_multi;
    QTimer m_timer;
    std::map<CURL*, std::unique_ptr<Load>> m_loads;
};

} // namespace

extern "C" Q_DECL_EXPORT Transfers* zegarnik_fetch_transfers(Sink* sink, qint64 timeLimitMs,
                                                             const QByteArray& caFile)
{
    // A libcurl that looks names up on the calling thread would stop the window while a name
    // server keeps silent: no update check rather than that.
    static const bool ready =
        curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK &&
        (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_ASYNCHDNS);
    return ready ? new CurlTransfers(sink, timeLimitMs, caFile) : nullptr;
}
