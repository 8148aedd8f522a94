#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace platform {

// Loads web pages and gives back their text, without blocking the caller.
class PageFetcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~PageFetcher() override = default;

    // Starts loading address and returns the request's number, never 0. pageText or dropped
    // reports the request exactly once, later, from the event loop: never inside this call.
    virtual quint64 FetchPageText(const QUrl& address) = 0;

Q_SIGNALS:
    // The text of the request's page (an HTML page as rendered), with the white space at both
    // ends removed; the empty text when the page could not be loaded in time.
    void pageText(quint64 request, const QString& text);
    // The request's page came, but a newer request's page came before it was read: it is never
    // read, and the newer request speaks for it.
    void dropped(quint64 request);
};

} // namespace platform
