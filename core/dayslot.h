#pragma once

#include <QString>
#include <QTime>
#include <QtGlobal>

namespace core {

constexpr int kDaysPerWeek = 7;

// A day's switch is a colour code: exactly this one means "on".
constexpr qint32 kSwitchOn = qint32(0x80000012); // -2147483630, the system's button text colour
constexpr qint32 kSwitchOff = 0x000000FF;        // red

// Longest wake time text a day holds; longer texts keep their beginning.
constexpr int kWakeTimeMaxLength = 8;

// What a day shows until the user sets it; never a valid wake time, so it never rings.
inline const QString kWakeTimePlaceholder = QStringLiteral("gg:mm:ss");

// One weekday of the schedule (index 0 Monday .. 6 Sunday).
struct DaySlot
{
    QString wakeTime = kWakeTimePlaceholder;
    qint32 switchCode = kSwitchOn;

    bool isOn() const { return switchCode == kSwitchOn; }
    bool operator==(const DaySlot&) const = default;
};

// A time of day as the 24-hour clock writes it to the second, "HH:mm:ss": the form of the
// window's title and the one wake time text that rings.
QString timeText(const QTime& time);

// The time a text in timeText's form gives; invalid for any other text, even one that reads as
// the same time ("7:30:00", "07:30").
QTime timeFromText(const QString& text);

// The time of day 00:00:00, as the 24-hour clock writes it.
QString zeroTimeText();

// A weekday's name as the window writes it, for an index 0 Monday .. 6 Sunday.
QString dayName(int index);

// True for a text that reads as a time of day (H:MM or H:MM:SS, one or two digits a field), a
// date (yyyy-MM-dd or d.M.yyyy), or a date followed by a time.
bool isValidWakeTime(const QString& text);

// The text a day keeps when its schedule is applied: valid texts and the placeholder stay, every
// other text becomes the zero time text.
QString normalisedWakeTime(const QString& text);

// The switch code stored as decimal text. A text that is not a whole 32-bit number counts as on,
// like a missing one: a damaged value must not silently switch an alarm off.
qint32 parseSwitchCode(const QString& stored);

// Double click on a day: on becomes off (red); anything else becomes on.
constexpr qint32 toggledSwitch(qint32 code)
{
    return code == kSwitchOn ? kSwitchOff : kSwitchOn;
}

} // namespace core
