#pragma once

#include "alarm/services.h"

#include <QObject>

class Boxes;

// One run of "Nowa wersja?": asks whether the computer is online, fetches the version file,
// compares its number with the program's own and offers the download of a newer one. It waits
// for both answers without blocking anything, ends by itself with one of four message boxes, and
// then deletes itself. Several checks may run at once; each ends on its own, without a box when
// its page was dropped for a newer check's.
class UpdateCheck final : public QObject
{
    Q_OBJECT

public:
    // The boxes are shown through boxes, which outlives the check; owner, if any, owns the check
    // while it runs.
    UpdateCheck(const Services& services, Boxes& boxes, QObject* owner);

    void start();

Q_SIGNALS:
    // The check is over: its last box was answered, or it had none to show.
    void finished();

private:
    void online(quint64 question, bool connected);
    void pageText(quint64 request, const QString& text);
    void dropped(quint64 request);
    int showBox(const QString& text, const QString& title, int style);
    void finish();

    Services m_services;
    Boxes& m_boxes;
    quint64 m_question = 0;
    quint64 m_request = 0;
};
