#pragma once

#include "platform/net/fetchmodule.h"
#include "platform/pagefetcher.h"

#include <QString>
#include <chrono>
#include <memory>

// Fetches pages over HTTP(S) with a GET, by libcurl in the fetch module (fetchmodule.h), which it
// opens at the first page. A page fails (empty text) on any network, TLS or HTTP error, after the
// time limit, when its body grows beyond kMaxBytes, and on a redirect that is not allowed. Its
// text is read on a worker thread (pagetext.h), loading nothing the page names.
class CurlPageFetcher final : public platform::PageFetcher, private fetchmodule::Sink
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxBytes = fetchmodule::kMaxBodyBytes;
    static constexpr int kMaxRedirects = fetchmodule::kMaxRedirects;

    // timeLimit: the most one page may take from the request to its last byte, redirects included.
    // caFile: a PEM file of the only certificate authorities to trust (a test's own); empty: the
    // system's.
    explicit CurlPageFetcher(std::chrono::milliseconds timeLimit = std::chrono::seconds(15),
                             const QString& caFile = QString(), QObject* parent = nullptr);
    ~CurlPageFetcher() override;

    quint64 FetchPageText(const QUrl& address) override;

private:
    void finished(quint64 request, bool ok, const QByteArray& body,
                  const QByteArray& contentType) override;

    std::chrono::milliseconds m_timeLimit;
    QString m_caFile;
    std::unique_ptr<fetchmodule::Transfers> m_transfers;
    quint64 m_lastRequest = 0;
};
