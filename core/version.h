#pragma once

#include <QString>
#include <optional>

namespace core {

// Compares two version numbers component by component, as numbers: "1.10" is newer than "1.9",
// and "1.4" equals "1.04". Missing trailing components count as 0. A version number is one to
// four groups of one to six ASCII digits, separated by dots, with nothing around it.
// Returns -1, 0 or 1 as a is older than, equal to or newer than b; nothing when either text is
// not a version number.
std::optional<int> compareVersions(const QString& a, const QString& b);

} // namespace core
