/*
 * Builds the summary and body of the three desktop notifications from a time text. Each call joins
 * fixed Polish phrases around that text and returns them by value.
 */
#include "core/notices.h"

namespace core {

NoticeText ringNotice(const QString& wakeTime, bool soundUnavailable)
{
    QString body = QStringLiteral("Budzik dzwoni – ") + wakeTime;
    // The sound clause only extends the body; the summary stays the same.
    if (soundUnavailable)
        body += QStringLiteral(", ale nie można odtworzyć dźwięku.");
    return {QStringLiteral("Zegarnik"), body};
}

NoticeText missedNotice(const QString& wakeTime, MissedBecause why)
{
    // Any reason other than Asleep takes the second phrase.
    const QString reason = why == MissedBecause::Asleep
                               ? QStringLiteral(" – komputer był uśpiony albo przestawiono zegar.")
                               : QStringLiteral(" – nie wybrano rodzaju budzenia.");
    return {QStringLiteral("Przegapione budzenie"),
            QStringLiteral("Budzik nie zadzwonił o ") + wakeTime + reason};
}

NoticeText snoozeNotice(const QString& until)
{
    // The until text appears twice, once in the summary and once in the body.
    return {QStringLiteral("Drzemka do ") + until, QStringLiteral("Budzik zadzwoni ponownie o ") +
                                                       until +
                                                       QStringLiteral(". UCISZ kończy drzemkę.")};
}

} // namespace core
