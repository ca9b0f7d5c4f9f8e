/*
 * Lays out the scenes as a text table with a closing line of totals. SceneListing first turns
 * every cell into a string while a running frame number supplies the ranges and start times, then
 * measures the columns, then pads and joins the rows.
 */
#include "platform/scene_list.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace textdemo {

namespace {

constexpr std::size_t kColumns = 6;
// The name reads from the left; the numbers and times line up on the right.
constexpr std::size_t kNameColumn = 1;

using Row = std::array<std::string, kColumns>;

} // namespace

// Cuts to hundredths rather than rounding: 61239 ms gives 1:01.23. Minutes are not carried into
// hours.
std::string ShowTime(uint64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%02llu",
                  static_cast<unsigned long long>(ms / 60'000),
                  static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000 / 10));
    return text;
}

// A delay value below 10, negatives included, makes a frame 0 ms, so all times read 0:00.00.
std::string SceneListing(std::span<const std::string> names, std::span<const uint32_t> frames,
                         int32_t delay_value)
{
    // Every frame waits (delay value div 10) ms; on the virtual clock nothing
    // else takes time, and on a machine of today next to nothing does.
    const uint64_t frame_ms = static_cast<uint64_t>(std::max(delay_value / 10, 0));
    std::vector<Row> rows = {
        {"scene", "name", "first", "last", "start", "length"}
    };
    // The first frame of the scene at hand, from 1. Scenes of 100 and 50 frames cover 1 to 100 and
    // 101 to 150, and the second starts after 100 frames' time.
    uint64_t first = 1;
    for (std::size_t k = 0; k < std::min(names.size(), frames.size()); ++k) {
        rows.push_back({std::to_string(k + 1), names[k], std::to_string(first),
                        std::to_string(first + frames[k] - 1), ShowTime((first - 1) * frame_ms),
                        ShowTime(frames[k] * frame_ms)});
        first += frames[k];
    }
    // The heading is one of the rows, so no column is narrower than its title.
    std::array<std::size_t, kColumns> widths{};
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < kColumns; ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    std::string out;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < kColumns; ++column) {
            const std::string pad(widths[column] - row[column].size(), ' ');
            line += column == 0 ? "" : "  ";
            line += column == kNameColumn ? row[column] + pad : pad + row[column];
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    // After the loop first is one past the last frame.
    const uint64_t total = first - 1;
    out += "At --delay " + std::to_string(delay_value) + " (" + std::to_string(frame_ms) +
           " ms a frame): the show's " + std::to_string(total) + " frames last " +
           ShowTime(total * frame_ms) + ".\n";
    return out;
}

} // namespace textdemo
