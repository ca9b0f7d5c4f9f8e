/*
 * Scrolls block letters leftward by changing only CaptionX: each glyph starts nine columns after
 * the one before, and the shared row offset is a sine of CaptionX. CaptionInit fills the shared
 * variables, then every CaptionStep clears the layer and draws anew. Nothing here ends the motion;
 * a text of ten characters has left the screen after 166 steps.
 */
#include "effects/caption.h"

#include <cmath>

#include "draw/block_font.h"
#include "layers/system_layers.h"
#include "platform/numeric.h"

namespace textdemo {

ShortString CaptionText;
int16_t CaptionX = 0;
int16_t CaptionRow = 0;
int16_t CaptionColour = 0;
int16_t CaptionAmplitude = 0;

namespace {

inline constexpr int16_t kStartX = 80;
inline constexpr int16_t kAdvance = 9;
inline constexpr uint8_t kFill = 'W';
// Half the period of the bob, in frames.
inline constexpr long double kBobDivisor = 15.0L;

} // namespace

void CaptionInit(std::string_view text, int16_t row, int16_t colour, int16_t amplitude)
{
    ClearLayer(CaptionLayer.Chars, CaptionLayer.Colours);
    CaptionText = MakeShortString(text);
    CaptionX = kStartX;
    CaptionRow = row;
    CaptionColour = colour;
    CaptionAmplitude = amplitude;
}

void CaptionStep()
{
    --CaptionX;
    ClearLayer(CaptionLayer.Chars, CaptionLayer.Colours);
    int16_t x = CaptionX;
    const long double angle = static_cast<long double>(CaptionX) * kPi / kBobDivisor;
    // With amplitude 3 and CaptionX 65 the sine is 0.866, so d is 3 and the text hangs three rows
    // lower.
    const int16_t d = static_cast<int16_t>(RoundHalfEven(std::sin(angle) * CaptionAmplitude));
    const int16_t y = static_cast<int16_t>(CaptionRow + d);
    for (std::size_t i = 1; i <= CaptionText.length; ++i) {
        const uint8_t character = CaptionText.At(i);
        // A glyph starting at -5 or further left would not reach column 1.
        if (x > -5 && x < kColumns && character != ' ') {
            PutBigChar(x, y, character, kFill, CaptionColour, CaptionLayer.Chars,
                       CaptionLayer.Colours);
        }
        // Spaces and glyphs off the screen still take up their nine columns.
        x = static_cast<int16_t>(x + kAdvance);
    }
}

} // namespace textdemo
