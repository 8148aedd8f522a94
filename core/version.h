#pragma once

#include <QString>
#include <optional>

namespace core {

// Compares two version numbers as the program writes them: major "." minor-and-revision, so the
// digits after the first point are a decimal fraction ("1.1" = "1.10" > "1.05" > "1.04",
// "1.4" > "1.04", "2.0" > "1.99"). Groups after a second point count as whole numbers, and
// missing ones as 0. A version number is one to four groups of one to six ASCII digits joined by
// dots, at the very start of the text; white space may follow it and then anything ("1.05 beta"),
// but nothing else may stand right after its digits ("1.05beta").
// Returns -1, 0 or 1 as a is older than, equal to or newer than b; nothing when either text is
// not a version number.
std::optional<int> compareVersions(const QString& a, const QString& b);

} // namespace core
