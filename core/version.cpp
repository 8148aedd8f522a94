#include "core/version.h"

#include <QList>

namespace core {

namespace {

constexpr qsizetype kMaxComponents = 4;
constexpr qsizetype kMaxDigits = 6;

std::optional<QList<int>> parse(const QString& text)
{
    const QList<QStringView> parts = QStringView(text).split(u'.');
    if (parts.size() > kMaxComponents)
        return std::nullopt;
    QList<int> numbers;
    for (const QStringView part : parts) {
        if (part.isEmpty() || part.size() > kMaxDigits)
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            // Only ASCII digits: QChar::isDigit would let other scripts' digits through.
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        numbers.append(value);
    }
    return numbers;
}

} // namespace

std::optional<int> compareVersions(const QString& a, const QString& b)
{
    const auto left = parse(a);
    const auto right = parse(b);
    if (!left || !right)
        return std::nullopt;
    for (qsizetype i = 0; i < std::max(left->size(), right->size()); ++i) {
        const int x = left->value(i, 0);
        const int y = right->value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace core
