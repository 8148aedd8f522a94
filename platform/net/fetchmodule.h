#pragma once

#include <QByteArray>
#include <QUrl>
#include <QtGlobal>

// What the program shares with its fetch module, zegarnik_fetch.so beside the executable. The
// module links libcurl, which brings some twenty libraries with it: opened at the first update
// check, they cost nothing at start and no memory in a program that never checks.
namespace fetchmodule {

inline constexpr char kFileName[] = "zegarnik_fetch.so";
inline constexpr char kFactoryName[] = "zegarnik_fetch_transfers";

// The most a page's body may have, and its status lines and headers together, interim answers
// ("100 Continue") included; no real version file needs more.
inline constexpr qint64 kMaxBodyBytes = 64 * 1024;
inline constexpr qint64 kMaxHeadBytes = 16 * 1024;
inline constexpr int kMaxRedirects = 3;

// Where the outcome of a transfer goes.
class Sink
{
public:
    // ok: a 2xx answer, reached by the allowed redirects within the limits. Called from the event
    // loop of the thread that started the transfer, never inside start() or a libcurl callback.
    virtual void finished(quint64 request, bool ok, const QByteArray& body,
                          const QByteArray& contentType) = 0;

protected:
    ~Sink() = default;
};

// The GETs of one fetcher, on the thread that created it.
class Transfers
{
public:
    virtual ~Transfers() = default;
    // Starts loading address; the sink hears of it exactly once. Deleting the transfers ends
    // every one still running, without a word to the sink.
    virtual void start(quint64 request, const QUrl& address) = 0;
};

// The module's one export. timeLimitMs: the most one page may take, redirects included. caFile:
// the PEM file of the only authorities to trust; empty: the system's.
using Factory = Transfers* (*)(Sink* sink, qint64 timeLimitMs, const QByteArray& caFile);

} // namespace fetchmodule
