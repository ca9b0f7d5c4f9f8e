/*
 * Finds a typed character's code by searching the table from 1 to 254, lowest match first.
 */
#include "platform/code_page.h"

namespace textdemo {

int16_t Cp437FromCodePoint(char32_t code_point)
{
    if (code_point == U' ') {
        return ' ';
    }
    for (int16_t code = 1; code < 255; ++code) {
        if (kCp437CodePoints[code] == code_point) {
            return code;
        }
    }
    return -1;
}

} // namespace textdemo
