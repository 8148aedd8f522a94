#pragma once

#include "platform/net/fetchmodule.h"
#include "platform/pagefetcher.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

// Fetches pages over HTTP(S) with a GET, by libcurl in the fetch module (fetchmodule.h), which it
// opens at the first page. A page fails (empty text) on any network, TLS or HTTP error, after the
// time limit, when its body grows beyond kMaxBytes, and on a redirect that is not allowed. Its
// text is read (pagetext.h), loading nothing the page names, on a thread of the fetchers' own, one
// page at a time; a page waiting there is dropped when a newer request's page comes. Nothing ever
// waits for a reading: the fetcher's end leaves it to finish alone, its text unheard.
class CurlPageFetcher final : public platform::PageFetcher, private fetchmodule::Sink
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxBytes = fetchmodule::kMaxBodyBytes;
    static constexpr int kMaxRedirects = fetchmodule::kMaxRedirects;

    // Turns a page's body and its Content-Type into its text; runs on the readers' thread.
    using Reader = std::function<QString(const QByteArray& body, const QByteArray& contentType)>;

    // timeLimit: the most one page may take from the request to its last byte, redirects included.
    // caFile: a PEM file of the only certificate authorities to trust (a test's own); empty: the
    // system's. reader: empty for pagetext::of; a test's own stands in for a slow one.
    explicit CurlPageFetcher(std::chrono::milliseconds timeLimit = std::chrono::seconds(15),
                             const QString& caFile = QString(), QObject* parent = nullptr,
                             Reader reader = {});
    ~CurlPageFetcher() override;

    quint64 FetchPageText(const QUrl& address) override;

    // Drops the pages not yet read, without waiting. False while a page is still being read: its
    // thread ends on its own, and the program should then end with _exit rather than take Qt
    // down under it.
    bool finish();

private:
    struct Readings;

    void finished(quint64 request, bool ok, const QByteArray& body,
                  const QByteArray& contentType) override;
    void read(quint64 request, const QString& text);

    std::chrono::milliseconds m_timeLimit;
    QString m_caFile;
    std::unique_ptr<fetchmodule::Transfers> m_transfers;
    std::shared_ptr<Readings> m_readings;
    quint64 m_lastRequest = 0;
};
