/*
 * Shows a long text as a climbing column of centred lines, with every position worked out from a
 * single clock. The lines are turned into ShortStrings at compile time; CreditsInit sets the clock
 * back, and each CreditsStep advances it, clears the layer and draws the lines that fall on the
 * screen. CreditsDone reads the same clock, so the end depends on steps taken, not on time passed.
 * CreditsInit has to run before each showing, or the clock would still stand at its end value.
 */
#include "effects/credits.h"

#include <cstddef>
#include <string_view>

#include "layers/system_layers.h"

namespace textdemo {

namespace {

constexpr int16_t kCreditsColour = 15;

// Empty lines are spacing. The umlauts are written as ISO 8859-1 escapes, each
// closing its literal so that a following letter is not read as a hex digit.
constexpr std::string_view kLines[kCreditsLines] = {
    // A closing title: what was just shown, by whom.
    "Sie sahen soeben die neueste Produktion von",
    "",
    "g l i m m s t r u m p f",
    "- buchstabensuppe 80x25 -",
    "",
    "",

    // Who did what.
    "code",
    "",
    "brezel",
    "nullzeiger",
    "",
    "",
    "sound system",
    "",
    "piepsmatz",
    "nullzeiger (timing only)",
    "",
    "",
    "graphics",
    "",
    "kachel",
    "strichcode",
    "",
    "",
    "moral support",
    "",
    "the coffee machine on the second floor",
    "",
    "",

    // The figures nobody asked for.
    "some numbers",
    "lines of code ................... far too many",
    "notes in the tune ............... all of them",
    "letters in the big font ................... 26",
    "precalculated sine tables .................. 0",
    "",
    "bytes left under the size limit ........... some",
    "cups of coffee ............... integer overflow",
    "",

    // A word from each member.
    "brezel: thanks for watching our first try at a",
    "text mode production. everything you saw was",
    "typed in by hand, and then typed in again after",
    "the editor crashed.",
    "",
    "nullzeiger: runtime error 106 - just kidding.",
    "",
    "piepsmatz: ich wollte eigentlich zwei Stimmen,",
    "aber der Lautsprecher kann nur eine. Beim",
    "naechsten Mal bringe ich einfach ein Klavier mit.",
    "Herzlichen Dank an meine Nachbarn f\xFC"
    "r ihre",
    "Geduld mit dem ganzen Gepiepse.",
    "",
    "kachel: drawing with 256 characters and 16 colours is",
    "like painting with a broom. a very square broom.",
    "i loved every minute of it and i would do it",
    "again, but maybe not before next winter.",
    "hello to my cat, who sat on the keyboard twice.",
    "",
    "strichcode: wer das hier liest, hat zu lange",
    "hingeschaut. Geh mal wieder an die frische Luft!",
    "",
    "brezel again: the pentagram has vertex labels",
    "because every serious demo has vertex labels.",
    "ours are just more honest about it.",
    "",
    "nullzeiger: Speicherzugriffsfehler. Schon wieder.",
    "",
    "piepsmatz: if the tune is stuck in your head now,",
    "our work here is done.",
    "",
    "",
    "kachel: Ich wollte ein Pferd aus Zeichen malen.",
    "Es sah aus wie ein Sofa. Jetzt ist es ein Sofa.",
    "Das Sofa kommt in der n\xE4"
    "chsten Demo.",
    "Versprochen.",
    "",
    "all of us: thank you to everybody who kept the",
    "big screen running and the music down",
    "all night long.",
    "",

    // Greetings.
    "greetings fly out to",
    "pixelpudding * rastergurke * zeilenvorschub",
    "team sofakissen * tintenfass 2000",
    "die tastendruecker * bitbrei ost",
    "",
    "and to the people:",
    "onkel bytebert and his soldering iron",
    "tante hexa, keeper of the colour codes",
    "der mann mit dem hut",
    "everybody on the night train home",
    "whoever brought the extension cord",
    "our mums, who still ask what a demo is",
    "",
    "special greetings to",
    "the schraubenzieher syndikat",
    "for lending us a floppy drive that works",
    "",
    "no greetings to",
    "whoever unplugs other people's power strips",
    "at four in the morning",
    "you know who you are",
    "(well, we don't)",
    "",

    // Last words.
    "und jetzt noch ein paar letzte Worte",
    "",
    "Diese Demo wurde ohne Tierversuche, aber mit viel",
    "Kaffee und noch mehr Zeichensalat hergestellt.",
    "Spuren von Leerzeichen sind nicht auszuschliessen.",
    "",
    "Wer einen Rechtschreibfehler findet, darf ihn",
    "behalten. Wer zwei findet, bekommt einen Keks.",
    "Wer drei findet, hat die Demo zu oft gesehen",
    "und sollte dringend schlafen gehen, oder",
    "wenigstens einmal kurz die Augen zumachen.",
    "",
    "Die Zahl oben links ist kein Fehler, sie z\xE4"
    "hlt.",
    "",
    "Nein, wir machen keine Fortsetzung.",
    "Vielleicht doch.",
    "Ganz bestimmt sogar.",
    "",
    "Tsch\xFC"
    "ss und bis bald!",
    "drueck eine Taste - oder lass es, es endet von selbst",
    "glimmstrumpf",
    "ende",
};

// Has to stay usable in a constant expression, because CreditsText is initialised from it. The
// size of kLines is fixed: one line too many stops the build, while missing ones become empty
// views and scroll by as blank rows at the end.
constexpr std::array<ShortString, kCreditsLines> MakeCreditsText()
{
    std::array<ShortString, kCreditsLines> text{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = MakeShortString(kLines[i]);
    }
    return text;
}

} // namespace

// Built at compile time, so it is ready before any start-up code runs. The extern declaration in
// the header gives it external linkage, which a constexpr variable at namespace scope would not
// have by itself.
constexpr std::array<ShortString, kCreditsLines> CreditsText = MakeCreditsText();
int16_t CreditsClock = 0;

void CreditsInit()
{
    // The step adds one before it draws, so the first frame is drawn at -24, where the division by
    // 20 already gives 0.
    CreditsClock = -25;
    ClearLayer(CreditsLayer.Chars, CreditsLayer.Colours);
}

void CreditsStep()
{
    CreditsClock = static_cast<int16_t>(CreditsClock + 1);
    // Lines move up and differ in length, and PutText writes only the cells of its own characters,
    // so without this clearing the previous frame's letters would remain.
    ClearLayer(CreditsLayer.Chars, CreditsLayer.Colours);
    // Line s stands on the bottom row, the 24 before it above; the clock's
    // start at -25 keeps the first line out of sight for 44 frames.
    const int32_t scroll = CreditsClock / 20;
    for (int32_t i = 1; i <= kCreditsLines; ++i) {
        const int32_t row = i + kRows - scroll;
        // PutText drops such rows too; testing here saves the centring work for lines out of
        // sight.
        if (row < 1 || row > kRows) {
            continue;
        }
        const ShortString& line = CreditsText[static_cast<std::size_t>(i - 1)];
        // PutText places the first character one column right of x. A line of 10 characters gets x
        // = 35 and fills columns 36 to 45, with 35 free on either side; an odd length leaves one
        // more free column on the left. The length counts bytes, so this centres correctly only
        // while each character is a single byte.
        const auto x = static_cast<int16_t>(40 - line.length / 2);
        PutText(x, static_cast<int16_t>(row), line.View(), kCreditsColour, CreditsLayer.Chars,
                CreditsLayer.Colours);
    }
}

bool CreditsDone()
{
    return CreditsClock / 20 > 149;
}

} // namespace textdemo
