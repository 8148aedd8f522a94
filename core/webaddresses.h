#pragma once

#include <QString>
#include <QUrl>

namespace core {

// Every address the program opens or fetches. Only the two bases vary (they are build settings);
// paths and queries are fixed.
class WebAddresses final
{
public:
    // server: the maker's web server, scheme and host ("https://korvinex.example"); home: the
    // maker's home page, a host of its own. A trailing slash of either is dropped.
    WebAddresses(const QString& server, const QString& home);

    // The text file that holds the latest version number.
    QUrl versionFile() const;
    // The latest version's installer, for the user's browser to download.
    QUrl download() const;
    QUrl programPage() const;
    QUrl commentPage() const;
    // The page of another program of the maker, named by its page word.
    QUrl recommendationPage(const QString& pageWord) const;
    QUrl homePage() const;
    // The home page's host name alone, as the about box shows it.
    QString homeHost() const;

private:
    QUrl onServer(const QString& pathAndQuery) const;

    QString m_server;
    QUrl m_home;
};

} // namespace core
