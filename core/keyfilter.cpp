/*
 * Blanks any key code above 26 that is not a digit.
 */
#include "core/keyfilter.h"

namespace core {

void DigitsOnly(qint16& keyAscii)
{
    if (keyAscii > 26 && (keyAscii < '0' || keyAscii > '9'))
        keyAscii = 0;
}

} // namespace core
