#pragma once

#include <QString>
#include <array>

namespace core {

// One of the maker's other programs, as the recommendations panel shows it.
struct Recommendation
{
    QString name;
    // The last word of the program's page address, its name in lower case.
    QString pageWord;
    // One or two sentences that begin with the name.
    QString description;
};

inline constexpr int kRecommendationCount = 8;

// The rows 1 .. 8 of the panel, in their fixed order.
const Recommendation& recommendation(int row);

// The row for a random number r in [0, 1): the integer part of r * 8 + 1, so every row has the
// same chance. A value outside [0, 1) still gives a row.
int recommendationRow(double r);

} // namespace core
