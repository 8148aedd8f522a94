#include "core/waketimefields.h"

#include "core/dayslot.h"

#include <QRegularExpression>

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
    // Rounded on the digits themselves, so a number of any length keeps every digit.
    QString whole = match.captured(2);
    while (whole.size() > 1 && whole.front() == u'0')
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    // Halves round away from zero, as the classic number formats do.
    const QString fraction = match.captured(3);
    if (!fraction.isEmpty() && fraction.front() >= u'5') {
        qsizetype i = whole.size() - 1;
        for (; i >= 0 && whole[i] == u'9'; --i)
            whole[i] = u'0';
        if (i >= 0)
            whole[i] = QChar(whole[i].unicode() + 1);
        else
            whole.prepend(u'1');
    }
    const bool negative = match.captured(1) == QLatin1String("-") && whole != QLatin1String("0");
    return (negative ? QStringLiteral("-") : QString()) + whole.rightJustified(2, u'0');
}

QString editedWakeTime(const WakeTimeFields& fields)
{
    const QString text = formatTwoDigits(fields.hour) + QLatin1Char(':') +
                         formatTwoDigits(fields.minute) + QLatin1Char(':') +
                         formatTwoDigits(fields.second);
    return isValidWakeTime(text) ? text : zeroTimeText();
}

} // namespace core
