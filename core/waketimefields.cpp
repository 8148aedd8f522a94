#include "core/waketimefields.h"

#include "core/dayslot.h"

#include <QRegularExpression>

#include <cmath>

namespace core {

WakeTimeFields splitWakeTime(const QString& text)
{
    return {text.mid(0, 2), text.mid(3, 2), text.mid(6, 2)};
}

QString formatTwoDigits(const QString& text)
{
    // The Polish decimal comma reads as well as the point.
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?)(\\d*)(?:[.,](\\d*))?\\s*$"));
    const auto match = number.match(text);
    if (!match.hasMatch() || (match.captured(2).isEmpty() && match.captured(3).isEmpty()))
        return text;
    const QString digits = match.captured(2).isEmpty() ? QStringLiteral("0") : match.captured(2);
    const QString fraction = match.captured(3);
    const double magnitude =
        (digits + QLatin1Char('.') + (fraction.isEmpty() ? QStringLiteral("0") : fraction))
            .toDouble();
    // Halves round away from zero, as the classic number formats do.
    const auto whole = qint64(std::floor(magnitude + 0.5));
    const bool negative = match.captured(1) == QLatin1String("-") && whole != 0;
    return (negative ? QStringLiteral("-") : QString()) +
           QStringLiteral("%1").arg(whole, 2, 10, QLatin1Char('0'));
}

QString editedWakeTime(const WakeTimeFields& fields)
{
    const QString text = formatTwoDigits(fields.hour) + QLatin1Char(':') +
                         formatTwoDigits(fields.minute) + QLatin1Char(':') +
                         formatTwoDigits(fields.second);
    return isValidWakeTime(text) ? text : zeroTimeText();
}

} // namespace core
