/*
 * Converts between times of day and their strict "HH:mm:ss" text, names the weekdays, and judges
 * or normalises the wake time text a day holds. timeFromText accepts only what timeText writes
 * back, so a ring needs that exact form. isValidWakeTime is looser: it decides only which texts a
 * day keeps when its schedule is applied.
 */
#include "core/dayslot.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <array>

namespace core {

namespace {

const QString kTimeFormat = QStringLiteral("HH:mm:ss");

const std::array<QString, kDaysPerWeek> kDayNames = {
    QStringLiteral("Poniedziałek"), QStringLiteral("Wtorek"), QStringLiteral("Środa"),
    QStringLiteral("Czwartek"),     QStringLiteral("Piątek"), QStringLiteral("Sobota"),
    QStringLiteral("Niedziela"),
};

} // namespace

QString timeText(const QTime& time)
{
    return time.toString(kTimeFormat);
}

QTime timeFromText(const QString& text)
{
    const QTime time = QTime::fromString(text, kTimeFormat);
    // Only the text timeText writes counts, whatever else Qt's parser would take.
    return time.isValid() && timeText(time) == text ? time : QTime();
}

QString zeroTimeText()
{
    return timeText(QTime(0, 0));
}

QString dayName(int index)
{
    // Index 0 is Monday, matching dayIndex's 0 Monday .. 6 Sunday.
    Q_ASSERT(index >= 0 && index < kDaysPerWeek);
    return kDayNames[size_t(index)];
}

namespace {

bool isValidTimeOfDay(const QString& text)
{
    // Hours and minutes take one or two digits and seconds are optional, so "7:5" passes, while
    // "24:00" matches the pattern and then fails the range check below.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    // A missing seconds group counts as 0, so "23:59" is checked as 23:59:00.
    const int seconds = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
    return hours <= 23 && minutes <= 59 && seconds <= 59;
}

bool isValidDate(const QString& text)
{
    // Either date form is enough; the first that parses ends the search.
    for (const auto* format : {"yyyy-MM-dd", "d.M.yyyy"}) {
        if (QDate::fromString(text, QLatin1String(format)).isValid())
            return true;
    }
    return false;
}

} // namespace

bool isValidWakeTime(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (isValidTimeOfDay(trimmed) || isValidDate(trimmed))
        return true;
    // A combined text splits at its first space, with the date before it and the trimmed time
    // after it; a text such as "12:00 x" fails because "12:00" is no date.
    const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
    return space > 0 && isValidDate(trimmed.left(space)) &&
           isValidTimeOfDay(trimmed.mid(space + 1).trimmed());
}

QString normalisedWakeTime(const QString& text)
{
    // The placeholder is kept so that an unset day stays unset; any other invalid text becomes
    // 00:00:00, which is in the one form that rings.
    if (text == kWakeTimePlaceholder || isValidWakeTime(text))
        return text;
    return zeroTimeText();
}

qint32 parseSwitchCode(const QString& stored)
{
    bool ok = false;
    // The text is trimmed and read as base 10, so surrounding spaces are accepted; empty or
    // non-numeric text gives kSwitchOn.
    const qint32 code = stored.trimmed().toInt(&ok, 10);
    return ok ? code : kSwitchOn;
}

} // namespace core
