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

    // Starts loading address and returns the request's number, never 0. pageText reports the
    // request exactly once, later, from the event loop: never inside this call.
    virtual quint64 FetchPageText(const QUrl& address) = 0;

Q_SIGNALS:
    // The text of the request's page (an HTML page as rendered), with the white space at both
    // ends removed; the empty text when the page could not be loaded in time.
    void pageText(quint64 request, const QString& text);
};

} // namespace platform
