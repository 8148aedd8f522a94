#pragma once

#include <QString>

namespace core {

// A wake time split for the editor's three fields: characters 1-2, 4-5 and 7-8 of the day's
// text, each shorter or empty when the text is.
struct WakeTimeFields
{
    QString hour;
    QString minute;
    QString second;
};

WakeTimeFields splitWakeTime(const QString& text);

// The number format "00": a text that reads as a number (optional sign, digits, optional
// decimal part, surrounding blanks) becomes that number rounded to a whole one, with at least
// two digits ("7" gives "07", "07" stays); any other text, the empty one too, comes back as is.
QString formatTwoDigits(const QString& text);

// The day's text after the editor's OK: the formatted fields joined by colons. A confirmed day
// counts as set, so a text that makes no valid wake time (an untouched "gg:mm:ss", hour 25)
// becomes the zero time text here rather than staying a placeholder.
QString editedWakeTime(const WakeTimeFields& fields);

} // namespace core
