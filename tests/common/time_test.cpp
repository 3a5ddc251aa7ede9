/*
 * Checks RFC 3339 text against UTC time points in both directions: formatted text is compared
 * exactly and parsed back to the same instant, different offsets must land on one instant, and
 * malformed text must give a failed result instead of a time.
 */
#include "common/time.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

using namespace std::chrono;

TEST(Rfc3339, FormatUsesFewestExactFractionGroups) {
    // The base has no fraction, so extra alone decides the digits: 100ms gives .100 and not .1,
    // and 123456700ns needs nine digits because the last 700ns do not fit in six.
    const UtcTime base = sys_days{2024y / 1 / 2} + 3h + 4min + 5s;
    struct Case { nanoseconds extra; const char* text; } cases[] = {
        {0ns, "2024-01-02T03:04:05+00:00"},
        {123ms, "2024-01-02T03:04:05.123+00:00"},
        {100ms, "2024-01-02T03:04:05.100+00:00"},
        {123456us, "2024-01-02T03:04:05.123456+00:00"},
        {123456700ns, "2024-01-02T03:04:05.123456700+00:00"},
        {1ns, "2024-01-02T03:04:05.000000001+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_rfc3339(base + c.extra), c.text);
        auto back = parse_rfc3339(c.text);
        ASSERT_TRUE(back.ok()) << c.text;
        EXPECT_EQ(*back, base + c.extra) << c.text;
    }
}

TEST(Rfc3339, ParseConvertsAnyOffsetToUtc) {
    // At +02:00 this instant is already 01:30 on the next day, so the offset can move the date
    // too.
    const UtcTime want = sys_days{2024y / 1 / 1} + 23h + 30min;
    for (const char* text : {"2024-01-02T01:30:00+02:00", "2024-01-01T23:30:00Z", "2024-01-01t23:30:00z",
                             "2024-01-01T20:00:00-03:30"}) {
        auto t = parse_rfc3339(text);
        ASSERT_TRUE(t.ok()) << text;
        EXPECT_EQ(*t, want) << text;
    }
}

TEST(Rfc3339, ParseRejectsMalformedText) {
    for (const char* text : {"", "2024-01-02", "2024-01-02T03:04:05", "2024-13-02T03:04:05Z", "2024-01-02T03:04:05Zx",
                             "2024-01-02T03:04:05.+00:00", "yesterday"}) {
        EXPECT_FALSE(parse_rfc3339(text).ok()) << text;
    }
}

}  // namespace
}  // namespace pelmarin
