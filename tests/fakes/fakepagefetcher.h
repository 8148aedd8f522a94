#pragma once

#include "platform/pagefetcher.h"

#include <QList>

// Records the addresses asked for; the test answers each request when it likes.
class FakePageFetcher final : public platform::PageFetcher
{
    Q_OBJECT

public:
    quint64 FetchPageText(const QUrl& address) override
    {
        requested.append(address);
        return quint64(requested.size());
    }

    // Delivers the text of request number request (1 for the first one asked for).
    void answer(quint64 request, const QString& text) { Q_EMIT pageText(request, text); }
    // Drops request number request, as for a newer request's page.
    void drop(quint64 request) { Q_EMIT dropped(request); }

    QList<QUrl> requested;
};
