/*
 * Runs ParseWholeNumber over a table of texts, each with the largest value it may give. The result
 * is the number when the whole text is decimal digits within that bound, and nullopt otherwise;
 * the bound itself is accepted and leading zeros change nothing.
 */
#include "platform/whole_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace textdemo {
namespace {

TEST(ParseWholeNumber, TakesDigitsAloneUpToTheLargest)
{
    // 2^32 - 1 held in 64 bits: 4294967296 fits the type, so only the bound can refuse it.
    constexpr uint64_t kSeedLargest = 4294967295;
    // Here the bound equals the type's maximum, so overflow itself must be noticed:
    // 18446744073709551616 would wrap to 0 and pass.
    constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* text;
        uint64_t largest;
        std::optional<uint64_t> value;
    };
    const Case cases[] = {
        {                   "0", kSeedLargest,            0},
        {                 "007", kSeedLargest,            7},
        {          "4294967295", kSeedLargest, kSeedLargest},
        {          "4294967296", kSeedLargest, std::nullopt},
        {         "42949672950", kSeedLargest, std::nullopt},
        {"18446744073709551615",         kAll,         kAll},
        {"18446744073709551616",         kAll, std::nullopt},
        {"99999999999999999999",         kAll, std::nullopt},
        {                 "100",          100,          100},
        {                 "101",          100, std::nullopt},
        {                    "",          100, std::nullopt},
        {                  "-1", kSeedLargest, std::nullopt},
        {                  "+5", kSeedLargest, std::nullopt},
        {                  " 5", kSeedLargest, std::nullopt},
        {                  "5 ", kSeedLargest, std::nullopt},
        {                "0x10", kSeedLargest, std::nullopt},
        {                 "1e3", kSeedLargest, std::nullopt},
        {                 "abc", kSeedLargest, std::nullopt},
    };
    for (const Case& c : cases) {
        // The quotes make an empty text or a stray space visible in a failure.
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(ParseWholeNumber(c.text, c.largest), c.value);
    }
}

} // namespace
} // namespace textdemo
