#include "effects/curtain.h"

#include "layers/system_layers.h"
#include "platform/numeric.h"

namespace textdemo {

int16_t CurtainCounter = 0;

void CurtainInit()
{
    ClearLayer(CurtainLayer.Chars, CurtainLayer.Colours);
    CurtainCounter = 250;
}

void CurtainStep()
{
    ClearLayer(CurtainLayer.Chars, CurtainLayer.Colours);
    CurtainCounter = static_cast<int16_t>(CurtainCounter - 1);
    if (CurtainCounter < 0) {
        CurtainCounter = 0;
    }
    // The counter passes through exact halves (245, 235, ...); rounding them
    // to even makes even heights hold for 11 steps and odd ones for 9.
    const auto height =
        static_cast<int16_t>(RoundHalfEven(static_cast<long double>(CurtainCounter) / 10.0L));
    for (int16_t y = 1; y <= height; ++y) {
        for (int16_t x = 1; x <= kColumns; ++x) {
            std::size_t cell = CellIndex(x, y);
            CurtainLayer.Chars[cell] = '|';
            CurtainLayer.Colours[cell] = 14;
        }
    }
}

} // namespace textdemo
