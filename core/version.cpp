#include "core/version.h"

#include <QList>

namespace core {

namespace {

constexpr qsizetype kMaxGroups = 4;
constexpr qsizetype kMaxDigits = 6;

// The groups of the version at the start of text; the second one, if any, scaled to kMaxDigits
// places so that whole numbers compare like the fractions they stand for.
std::optional<QList<int>> parse(QStringView text)
{
    qsizetype end = 0;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    const QList<QStringView> groups = text.left(end).split(u'.');
    if (groups.size() > kMaxGroups)
        return std::nullopt;
    QList<int> numbers;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QStringView group = groups[i];
        if (group.isEmpty() || group.size() > kMaxDigits)
            return std::nullopt;
        int value = 0;
        for (const QChar c : group) {
            // Only ASCII digits: QChar::isDigit would let other scripts' digits through.
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (i == 1) {
            for (qsizetype place = group.size(); place < kMaxDigits; ++place)
                value *= 10;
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
