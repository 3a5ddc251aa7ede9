/*
 * Checks the number and time formatting used in the vault reports, mostly through tables of inputs
 * and expected results. The duplicate share is computed unrounded, as JSON shows it, and rounded
 * to a whole number in a separate step for the text report.
 */
#include "cli/vault_format.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pelmarin::cli {
namespace {

TEST(StorageSizeText, UnitBoundaries) {
    struct Case { std::int64_t bytes; const char* text; };
    // The unit is chosen from the byte count before rounding: 1048575 is one byte short of a
    // megabyte, so it stays in KB and rounds up to 1024.0. Negative counts show as zero.
    const Case cases[] = {
        {-5, "0 B"},
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {5LL * 1073741824 + 536870912, "5.5 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(storage_size_text(c.bytes), c.text) << c.bytes;
}

TEST(DuplicatePercent, ShareAndRounding) {
    struct Case { std::int64_t duplicates; std::int64_t successes; double percent; std::int64_t shown; };
    // The share is duplicates / (duplicates + successes): 27 of 200 is 13.5, which goes to the
    // even 14. With both at zero the result is 0.0, not a division by zero.
    const Case cases[] = {
        {0, 0, 0.0, 0},
        {0, 5, 0.0, 0},
        {1, 7, 12.5, 12},   // half goes to the even neighbour
        {27, 173, 13.5, 14},
        {1, 3, 25.0, 25},
        {1, 1, 50.0, 50},
        {3, 0, 100.0, 100},
        {1, 2, 100.0 / 3.0, 33},
        {2, 1, 200.0 / 3.0, 67},
    };
    for (const Case& c : cases) {
        const double percent = duplicate_percent(c.duplicates, c.successes);
        EXPECT_DOUBLE_EQ(percent, c.percent) << c.duplicates << "/" << c.successes;
        EXPECT_EQ(round_half_to_even(percent), c.shown) << c.duplicates << "/" << c.successes;
    }
}

TEST(DuplicatePercent, JsonNumberForms) {
    // The JSON form is the shortest text that reads back to the same value, ".0" on whole numbers.
    EXPECT_EQ(nlohmann::json(duplicate_percent(0, 0)).dump(), "0.0");
    EXPECT_EQ(nlohmann::json(duplicate_percent(1, 3)).dump(), "25.0");
    // Pins the exact double, which the tolerant comparison above does not; reordering the
    // multiplication and division could change the last digit.
    EXPECT_EQ(nlohmann::json(duplicate_percent(1, 2)).dump(), "33.333333333333336");
}

TEST(RoundHalfToEven, ExactHalves) {
    EXPECT_EQ(round_half_to_even(0.5), 0);
    EXPECT_EQ(round_half_to_even(1.5), 2);
    EXPECT_EQ(round_half_to_even(2.5), 2);
    // Just above the tie, so the nearest number wins over the even one.
    EXPECT_EQ(round_half_to_even(2.5000001), 3);
    EXPECT_EQ(round_half_to_even(99.5), 100);
}

TEST(LastImportText, Forms) {
    struct Case { std::optional<std::string> stored; const char* text; };
    // Seconds are cut, not rounded: 03:04:59 stays 03:04. Text that is no timestamp comes back
    // unchanged, and an empty string stays empty; only an absent value becomes "-".
    const Case cases[] = {
        {std::nullopt, "-"},
        {"2025-01-02T03:04:05.123+00:00", "2025-01-02 03:04"},
        {"2025-01-02T03:04:59Z", "2025-01-02 03:04"},
        {"2025-01-02T23:30:00-02:00", "2025-01-02 23:30"},  // shown in its own offset
        {"2025-01-02T00:10:00+05:30", "2025-01-02 00:10"},
        {"yesterday", "yesterday"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(last_import_text(c.stored), c.text) << c.stored.value_or("<none>");
}

}  // namespace
}  // namespace pelmarin::cli
