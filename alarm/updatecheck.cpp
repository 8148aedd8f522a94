/*
 * Runs one update check as a chain of answers: start asks the connectivity service, online fetches
 * the version file once the computer is online, and pageText or dropped ends the check. Each step
 * keeps the id its request returned and ignores answers with another id, since several checks can
 * share the same connectivity service and page fetcher. Every path ends in finish, which signals
 * and schedules the object's deletion.
 */
#include "alarm/updatecheck.h"

#include "alarm/boxes.h"
#include "alarm/shelltools.h"
#include "core/appinfo.h"
#include "core/version.h"
#include "core/webaddresses.h"
#include "platform/connectivity.h"
#include "platform/messagebox.h"
#include "platform/pagefetcher.h"

using platform::MessageBox;

UpdateCheck::UpdateCheck(const Services& services, Boxes& boxes, QObject* owner)
    : QObject(owner), m_services(services), m_boxes(boxes)
{
}

void UpdateCheck::start()
{
    connect(m_services.connectivity, &platform::Connectivity::answered, this, &UpdateCheck::online);
    m_question = m_services.connectivity->askConnected();
}

void UpdateCheck::online(quint64 question, bool connected)
{
    // An answer to another check's question; this check keeps waiting for its own.
    if (question != m_question)
        return;
    // Stops listening to the connectivity service, so answers meant for other checks no longer
    // reach this object.
    disconnect(m_services.connectivity, nullptr, this, nullptr);
    if (!connected) {
        showBox(QStringLiteral("Ten komputer nie ma aktywnego połączenia internetowego!"),
                QStringLiteral("Brak połączenia z internetem"), MessageBox::ErrorOk);
        finish();
        return;
    }
    connect(m_services.pages, &platform::PageFetcher::pageText, this, &UpdateCheck::pageText);
    connect(m_services.pages, &platform::PageFetcher::dropped, this, &UpdateCheck::dropped);
    // The id kept here is the one pageText and dropped match against.
    m_request = m_services.pages->FetchPageText(m_services.web->versionFile());
}

// A newer check's page came first, and that check shows the box.
void UpdateCheck::dropped(quint64 request)
{
    if (request != m_request)
        return;
    disconnect(m_services.pages, nullptr, this, nullptr);
    finish();
}

void UpdateCheck::pageText(quint64 request, const QString& text)
{
    if (request != m_request)
        return;
    disconnect(m_services.pages, nullptr, this, nullptr);

    // An empty page, an error page or anything else that is no version number: the server did
    // not answer the question.
    const auto order = core::compareVersions(text, core::kVersion);
    // compareVersions gives no value when the text is no version number; otherwise a positive
    // value means the server's number is newer than kVersion.
    if (!order) {
        showBox(QStringLiteral("Nie można nawiązać połączenia z serwerem. Spróbuj później!"),
                QStringLiteral("Brak połączenia z serwerem"), MessageBox::ErrorOk);
    } else if (*order <= 0) {
        // An older number on the server (a stale mirror) is no reason to "update" downwards.
        showBox(QStringLiteral("Wersja programu, którą posiadasz (") + core::kVersion +
                    QStringLiteral(") to najnowsza wersja!"),
                QStringLiteral("Masz najnowszą wersję programu"), MessageBox::InformationOk);
    } else {
        const QString message =
            QStringLiteral("Znaleziono nową wersję programu Zegarnik.\nWersja ") + text +
            QStringLiteral(" dostępna jest do pobrania na stronie internetowej grupy "
                           "programistycznej KORVINEX\n\nCzy chcesz rozpocząć pobieranie pliku "
                           "automatycznie?");
        const QString title = QStringLiteral("Wersja ") + text + QStringLiteral(" dostępna!");
        // The download starts only on Yes; any other answer just ends the check.
        if (showBox(message, title, MessageBox::InformationYesNo) == MessageBox::Yes)
            ShellTools::StartDownload(*m_services.shell, m_services.web->download());
    }
    finish();
}

int UpdateCheck::showBox(const QString& text, const QString& title, int style)
{
    return m_boxes.show(text, title, style);
}

void UpdateCheck::finish()
{
    Q_EMIT finished();
    // deleteLater defers the deletion to the event loop, so the object still exists while this
    // call and the other receivers of finished return.
    deleteLater();
}
