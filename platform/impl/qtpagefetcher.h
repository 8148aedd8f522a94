#pragma once

#include "platform/pagefetcher.h"

#include <chrono>

// Fetches pages over HTTP(S) with a GET. A page fails (empty text) on any network, TLS or HTTP
// error, after the time limit, when its body grows beyond kMaxBytes, and on a redirect that is
// not allowed (see the .cpp).
class QtPageFetcher final : public platform::PageFetcher
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxBytes = 64 * 1024;
    static constexpr int kMaxRedirects = 3;

    // timeLimit: the most one page may take from the request to its last byte, redirects included.
    explicit QtPageFetcher(std::chrono::milliseconds timeLimit = std::chrono::seconds(15),
                           QObject* parent = nullptr);

    quint64 FetchPageText(const QUrl& address) override;

private:
    friend class PageLoad;
    void report(quint64 request, const QString& text) { Q_EMIT pageText(request, text); }

    std::chrono::milliseconds m_timeLimit;
    quint64 m_lastRequest = 0;
};
