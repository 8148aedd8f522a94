#pragma once

#include <QtGlobal>

namespace core {

// Key filter of the numeric fields: a character code above 26 that is not a digit becomes 0,
// which drops the key. Control codes (backspace, tab, Enter, Ctrl+letter) and digits pass.
void DigitsOnly(qint16& keyAscii);

} // namespace core
