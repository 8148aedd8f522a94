/*
 * Builds every address from the two bases given at construction: the fixed paths and queries are
 * appended to the server base, and the home page is kept as parsed. Both bases lose their trailing
 * slashes first, so a base joined with a path that begins with a slash never shows two.
 */
#include "core/webaddresses.h"

namespace core {

namespace {

QString withoutTrailingSlash(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

WebAddresses::WebAddresses(const QString& server, const QString& home)
    : m_server(withoutTrailingSlash(server)), m_home(withoutTrailingSlash(home), QUrl::StrictMode)
{
}

QUrl WebAddresses::onServer(const QString& pathAndQuery) const
{
    // In strict mode a joined text that is no valid address gives an invalid QUrl rather than a
    // repaired one.
    return QUrl(m_server + pathAndQuery, QUrl::StrictMode);
}

QUrl WebAddresses::versionFile() const
{
    return onServer(QStringLiteral("/prg/zegarnik/ver.txt"));
}

QUrl WebAddresses::download() const
{
    return onServer(QStringLiteral("/dl.php?plik=zegarnik"));
}

QUrl WebAddresses::programPage() const
{
    return onServer(QStringLiteral("/index.php?s=prg/zegarnik"));
}

QUrl WebAddresses::commentPage() const
{
    return onServer(QStringLiteral("/index.php?s=komentarze&appid=3"));
}

QUrl WebAddresses::recommendationPage(const QString& pageWord) const
{
    return onServer(QStringLiteral("/index.php?s=prg/") + pageWord);
}

QUrl WebAddresses::homePage() const
{
    return m_home;
}

QString WebAddresses::homeHost() const
{
    return m_home.host();
}

} // namespace core
