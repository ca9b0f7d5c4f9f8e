/*
 * Checks terminal recordings first by the string escaping alone, then by whole runs of the program
 * that write a recording to a file. A small JSON parser reads the output back, so that a malformed
 * line fails the test. ReadRecording turns a file into a header and a list of timed outputs. The
 * main test plays those through a test terminal and compares its screen with the frames that the
 * same run dumped, so the two files have to come from one run.
 */
#include "platform/terminal/asciicast.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/show_runner.h"
#include "support/test_terminal.h"

namespace textdemo {
namespace {

// Just enough JSON to check a recording: a strict parser of one value.
struct Json {
    enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    double number = 0;
    bool boolean = false;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // Gives null for an absent name, and for a value that is no object, whose map is empty.
    const Json* Member(const std::string& name) const
    {
        auto found = members.find(name);
        return found == members.end() ? nullptr : &found->second;
    }
};

// Recursive descent over one text: each method starts at at_ and moves it past what it accepts. A
// failure may leave at_ and the output part way, and false is then passed straight up to Parse.
// Literal moves only on a match, so it can be tried for one word after another. Parse never
// rewinds: use one parser per text.
class JsonParser {
  public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    // False unless the whole text is one valid value.
    bool Parse(Json& out)
    {
        if (!Value(out, 0)) {
            return false;
        }
        SkipSpace();
        // Anything but blanks after the value fails here: "1 2" stops with at_ at 2 of 3.
        return at_ == text_.size();
    }

  private:
    void SkipSpace()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    bool Literal(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    // Three bytes are enough because four hex digits reach no further than 0xFFFF. The code 0x2588
    // becomes E2 96 88: 0xE0 | 2, 0x80 | 0x16, 0x80 | 0x08.
    static void AppendUtf8(char32_t c, std::string& out)
    {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    bool String(std::string& out)
    {
        if (!Literal("\"")) {
            return false;
        }
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"') {
                return true;
            }
            // JSON allows no raw control byte in a string. The cast matters where char is signed:
            // the UTF-8 byte 0xE2 would be negative there and wrongly count as below 0x20.
            if (static_cast<uint8_t>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_ >= text_.size()) {
                return false;
            }
            char e = text_[at_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out.push_back(e);
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                // Checked once for all four digits, so the loop below can read without looking at
                // the end again.
                if (at_ + 4 > text_.size()) {
                    return false;
                }
                char32_t code = 0;
                for (int k = 0; k < 4; ++k) {
                    char h = text_[at_++];
                    int digit = h >= '0' && h <= '9'   ? h - '0'
                                : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                       : -1;
                    if (digit < 0) {
                        return false;
                    }
                    code = code * 16 + static_cast<char32_t>(digit);
                }
                AppendUtf8(code, out);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // Finds the extent of the number by hand, as std::stod alone would also take "inf" and throw
    // on a text without digits. An exponent is not read: "1e5" stops at the e and fails as
    // leftover text.
    bool Number(double& out)
    {
        std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') {
            ++at_;
        }
        std::size_t digits = at_;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
            ++at_;
        }
        if (at_ == digits) {
            return false;
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            std::size_t fraction = at_;
            while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
                ++at_;
            }
            if (at_ == fraction) {
                return false;
            }
        }
        out = std::stod(std::string(text_.substr(start, at_ - start)));
        return true;
    }

    bool Value(Json& out, int depth)
    {
        // The outermost value has depth 0, so values at depth 16 still parse and one at 17 fails.
        // This bounds the recursion.
        if (depth > 16) {
            return false;
        }
        SkipSpace();
        if (at_ >= text_.size()) {
            return false;
        }
        char c = text_[at_];
        if (c == '"') {
            out.kind = Json::Kind::String;
            return String(out.text);
        }
        if (c == '[' || c == '{') {
            bool object = c == '{';
            out.kind = object ? Json::Kind::Object : Json::Kind::Array;
            ++at_;
            SkipSpace();
            // An empty container has to be settled before the loop, which demands an element each
            // time round. For the same reason "[1,]" fails: after the comma Value meets the
            // bracket and finds no number.
            if (Literal(object ? "}" : "]")) {
                return true;
            }
            for (;;) {
                SkipSpace();
                if (object) {
                    std::string name;
                    if (!String(name)) {
                        return false;
                    }
                    SkipSpace();
                    if (!Literal(":") || !Value(out.members[name], depth + 1)) {
                        return false;
                    }
                } else {
                    out.items.emplace_back();
                    if (!Value(out.items.back(), depth + 1)) {
                        return false;
                    }
                }
                SkipSpace();
                if (Literal(",")) {
                    continue;
                }
                return Literal(object ? "}" : "]");
            }
        }
        if (Literal("true") || Literal("false")) {
            out.kind = Json::Kind::Bool;
            // at_ is past the word by now, and both words end in e; the letter before it is u in
            // "true" and s in "false".
            out.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
            return true;
        }
        if (Literal("null")) {
            return true;
        }
        out.kind = Json::Kind::Number;
        return Number(out.number);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

TEST(Asciicast, EscapesStringsForJson)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string json;
    };
    const Case cases[] = {
        {              "plain",    "abc",                   "\"abc\""},
        {             "escape", "\x1b[H",             "\"\\u001b[H\""},
        {"quote and backslash",   "\"\\",              "\"\\\"\\\\\""},
        {      "line controls", "\r\n\b", "\"\\u000d\\u000a\\u0008\""},
        {        "UTF-8 as is", "█░",                "\"█░\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonString(c.bytes), c.json);
        Json parsed;
        ASSERT_TRUE(JsonParser(c.json).Parse(parsed));
        EXPECT_EQ(parsed.text, c.bytes);
    }
}

// JSON text is UTF-8: each byte that is not part of a well-formed character
// becomes U+FFFD, and what is well formed around it is kept.
TEST(Asciicast, WritesBytesThatAreNotUtf8AsReplacementCharacters)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // The literal in the first row is split after \xce because a hex escape takes in every hex
    // digit that follows, and b is one. The last row is U+10FFFF itself, which stays whole, next
    // to F4 90 80 80, one code point higher.
    const Case cases[] = {
        {    "a lone lead byte",
         "a\xce"
         "b",                 "a\uFFFDb"                                       },
        {"a stray continuation",             "\x80",                   "\uFFFD"},
        {      "overlong slash",         "\xc0\xaf",             "\uFFFD\uFFFD"},
        {         "a surrogate",     "\xed\xa0\x80",       "\uFFFD\uFFFD\uFFFD"},
        {       "past U+10FFFF", "\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut short at the end",         "\xe2\x96",             "\uFFFD\uFFFD"},
        {         "the largest", "\xf4\x8f\xbf\xbf",               "\U0010FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json parsed;
        ASSERT_TRUE(JsonParser(JsonString(c.bytes)).Parse(parsed));
        EXPECT_EQ(parsed.text, c.text);
    }
}

struct Recording {
    Json header;
    std::vector<std::pair<double, std::string>> events;
};

// Reports problems with EXPECT and carries on, since ASSERT needs a function that returns void. A
// file that cannot be opened yields no lines and a header of kind Null, which the caller checks
// for.
Recording ReadRecording(const std::string& path)
{
    Recording recording;
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        SCOPED_TRACE("line " + std::to_string(number));
        Json value;
        EXPECT_TRUE(JsonParser(line).Parse(value)) << line.substr(0, 200);
        if (number == 1) {
            recording.header = value;
            continue;
        }
        EXPECT_EQ(value.kind, Json::Kind::Array);
        EXPECT_EQ(value.items.size(), 3u);
        if (value.items.size() != 3) {
            continue;
        }
        EXPECT_EQ(value.items[0].kind, Json::Kind::Number);
        EXPECT_EQ(value.items[1].text, "o");
        recording.events.emplace_back(value.items[0].number, value.items[2].text);
    }
    return recording;
}

TEST(Asciicast, RecordsAHeadlessRunThatReplaysItsFrames)
{
    std::string cast = testing::TempPath("run.cast");
    std::string frames_path = testing::TempPath("frames.bin");
    PlatformOptions options = testing::HeadlessOptions("300");
    options.terminal.record_path = cast;
    options.dumps.frames_path = frames_path;
    options.headless.key_at_frame = 300;
    ASSERT_EQ(testing::RunProgram(options), 0);
    Recording recording = ReadRecording(cast);
    std::vector<VideoMemory> frames = testing::ReadFrames(frames_path);
    // Removed before the checks below, as a failing ASSERT returns at once and would leave the
    // files behind.
    std::remove(cast.c_str());
    std::remove(frames_path.c_str());

    const Json& header = recording.header;
    ASSERT_EQ(header.kind, Json::Kind::Object);
    ASSERT_NE(header.Member("version"), nullptr);
    EXPECT_EQ(header.Member("version")->number, 2);
    EXPECT_EQ(header.Member("width")->number, 80);
    EXPECT_EQ(header.Member("height")->number, 25);
    ASSERT_NE(header.Member("timestamp"), nullptr);
    EXPECT_GT(header.Member("timestamp")->number, 1.5e9);
    ASSERT_NE(header.Member("theme"), nullptr);
    const Json* palette = header.Member("theme")->Member("palette");
    ASSERT_NE(palette, nullptr);
    // ANSI order: red second, blue fifth, and brown for yellow.
    EXPECT_EQ(palette->text, "#000000:#aa0000:#00aa00:#aa5500:#0000aa:#aa00aa:#00aaaa:#aaaaaa:"
                             "#555555:#ff5555:#55ff55:#ffff55:#5555ff:#ff55ff:#55ffff:#ffffff");

    ASSERT_GT(recording.events.size(), 2u);
    // With no frames the replay below would compare nothing and still pass.
    ASSERT_GT(frames.size(), 100u);
    // Times may repeat but not go back. After the loop this holds the time of the final event: a
    // run of 200 frames would have to end within half a second of 6 s.
    double last = 0;
    for (const auto& [time, data] : recording.events) {
        EXPECT_GE(time, last);
        last = time;
    }
    // The run's frames wait 30 ms each (delay 300), on the virtual clock.
    EXPECT_NEAR(last, static_cast<double>(frames.size()) * 0.030, 0.5);

    // Replayed, the recording shows every frame of the run, in order.
    testing::TestTerminal terminal(kColumns, kRows);
    // Index of the first frame not yet seen on the terminal. It only moves forward, which is what
    // checks the order.
    std::size_t next = 0;
    for (const auto& [time, data] : recording.events) {
        ASSERT_EQ(testing::ForeignSequence(data), "");
        terminal.Write(data);
        // A loop and not a single test, because one output can stand for several frames in a row
        // that look alike. An output that completes no frame leaves next where it is.
        while (next < frames.size() &&
               testing::ScreenMismatch(terminal, frames[next], ColourDepth::TrueColour, false)
                   .empty()) {
            ++next;
        }
    }
    EXPECT_EQ(next, frames.size()) << "frame " << next << " was never shown";
    // The show ends on a cleared console.
    EXPECT_EQ(terminal.At(1, 1).character, U' ');

    // In a taller player's terminal the prompt that follows the replay comes
    // on the line below the picture, with the cursor shown.
    testing::TestTerminal player(kColumns, kRows + 5);
    // Output builds on what came before, so the new terminal gets every event from the first. Its
    // five spare rows give the cursor somewhere to go below the picture.
    for (const auto& [time, data] : recording.events) {
        player.Write(data);
    }
    EXPECT_EQ(player.CursorRow(), kRows + 1);
    EXPECT_EQ(player.CursorColumn(), 1);
    EXPECT_TRUE(player.CursorVisible());
}

TEST(Asciicast, ALostRecordingFailsTheRun)
{
    struct Case {
        const char* name;
        const char* path;
    };
    // On Linux /dev/full can be opened but refuses writes for lack of space, so the second row
    // reaches a failure that comes after the file is open.
    const Case cases[] = {
        {"cannot be created", "/nonexistent-directory/run.cast"},
        {        "disk full",                       "/dev/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformOptions options = testing::HeadlessOptions();
        options.terminal.record_path = c.path;
        EXPECT_EQ(testing::RunProgram(options), 1);
    }
}

} // namespace
} // namespace textdemo
