/*
 * Fixes the exact bytes of a log line: time, level, target, message, then the fields as
 * name=value. The line builder, the time text and the writing of single values are each tested,
 * since a line is put together from them. The tests also set out which characters are escaped
 * where, and what colour adds.
 */
#include "logging/log_format.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

using namespace std::chrono;

// The last three digits, 789, are below a microsecond and must not show up in the expected lines.
const UtcTime kTime = sys_days{2024y / 1 / 2} + 3h + 4min + 5s + 123456789ns;

TEST(LogFormat, DrainSummaryLine) {
    EXPECT_EQ(format_log_line(kTime, LogLevel::Info, "pelmarin::agent::scheduler", "agent queue drain completed",
                              {{"processed", 3}}, false),
              "2024-01-02T03:04:05.123456Z  INFO pelmarin::agent::scheduler: agent queue drain completed processed=3\n");
}

// Shorter names are padded on the left, so INFO and WARN follow the time after two blanks and the
// targets line up.
TEST(LogFormat, LevelsAreRightAlignedInFiveCharacters) {
    const std::pair<LogLevel, const char*> cases[] = {
        {LogLevel::Trace, "TRACE"}, {LogLevel::Debug, "DEBUG"}, {LogLevel::Info, " INFO"},
        {LogLevel::Warn, " WARN"},  {LogLevel::Error, "ERROR"},
    };
    for (const auto& [level, name] : cases) {
        EXPECT_EQ(format_log_line(kTime, level, "t", "m", {}, false),
                  std::string("2024-01-02T03:04:05.123456Z ") + name + " t: m\n");
    }
}

TEST(LogFormat, TimeIsUtcWithMicrosecondsCutNotRounded) {
    // Rounding up would carry through every part and show the first moment of 2025.
    EXPECT_EQ(format_log_time(sys_days{2024y / 12 / 31} + 23h + 59min + 59s + 999999999ns),
              "2024-12-31T23:59:59.999999Z");
    EXPECT_EQ(format_log_time(sys_days{2024y / 2 / 29}), "2024-02-29T00:00:00.000000Z");
    // Times before 1970 are negative counts, here -999500 microseconds. The date and second have
    // to be rounded down, not towards zero, to give 23:59:59 and a positive fraction.
    EXPECT_EQ(format_log_time(sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500us),
              "1969-12-31T23:59:59.000500Z");
    EXPECT_EQ(utc_date_text(sys_days{2024y / 3 / 9} + 23h + 59min), "2024-03-09");
}

// Ordinary text is quoted, with quotes and backslashes escaped; a plain() value keeps both as they
// are. Control characters are escaped in either form, including those from U+0080 up, such as
// U+009B, stored as c2 9b. A lone 9b byte is not valid UTF-8 and becomes U+FFFD, ef bf bd. The
// literal is split before "2J" because the hex escape would otherwise take in the 2.
TEST(LogFormat, FieldValueForms) {
    const std::string windows_path = R"(C:\dir\"x".md)";
    struct Case {
        LogValue value;
        const char* written;
    } cases[] = {
        {LogValue("plain words"), R"("plain words")"},
        {LogValue(windows_path), R"("C:\\dir\\\"x\".md")"},
        {LogValue("two\nlines\r\tand\x1b"), R"("two\nlines\r\tand\u{1b}")"},
        {LogValue("c1\xc2\x9b" "2J and a stray \x9b byte"), "\"c1\\u{9b}2J and a stray \xef\xbf\xbd byte\""},
        {LogValue(plain("plain\x1b[31m\xc2\x85")), R"(plain\u{1b}[31m\u{85})"},
        {LogValue(plain("E_COPY_FAILED")), "E_COPY_FAILED"},
        {LogValue(plain(R"(a "b" c\d)")), R"(a "b" c\d)"},
        {LogValue(-42), "-42"},
        {LogValue(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
        {LogValue(std::size_t{0}), "0"},
        {LogValue(1.5), "1.5"},
        {LogValue(true), "true"},
        {LogValue(false), "false"},
    };
    for (const auto& c : cases) {
        std::string out;
        c.value.append_to(out);
        EXPECT_EQ(out, c.written);
    }
}

// The ids are passed through plain() and stay bare, while the note is ordinary text and gets
// quotes.
TEST(LogFormat, FieldsFollowTheMessageInOrder) {
    EXPECT_EQ(format_log_line(kTime, LogLevel::Warn, "pelmarin::agent::worker", "duplicate skipped",
                              {{"item_id", plain("i-1")}, {"duplicate_of", plain("r-9")}, {"note", "a b"}}, false),
              "2024-01-02T03:04:05.123456Z  WARN pelmarin::agent::worker: duplicate skipped item_id=i-1 "
              "duplicate_of=r-9 note=\"a b\"\n");
}

// A line break in a message or a plain value must not start what looks like a second record.
TEST(LogFormat, LineBreaksInMessageAndPlainValuesStayOnOneLine) {
    // The second half of the message imitates a complete record; its line break must come out as a
    // backslash and an n.
    const std::string line = format_log_line(kTime, LogLevel::Warn, "pelmarin::agent::watcher",
                                             "startup scan failed for /in/a\n2024-01-01T00:00:00.000000Z ERROR x: y",
                                             {{"error", plain("bad\r\nthing")}}, false);
    EXPECT_EQ(line,
              "2024-01-02T03:04:05.123456Z  WARN pelmarin::agent::watcher: startup scan failed for /in/a\\n"
              "2024-01-01T00:00:00.000000Z ERROR x: y error=bad\\r\\nthing\n");
}

// The padding blank lies inside the level's colour and the colon inside the target's dim part.
// Each coloured part ends with a reset, so the message and fields keep the terminal's own colour.
TEST(LogFormat, ColourLevelBySeverityAndDimTimeAndTarget) {
    const std::pair<LogLevel, const char*> cases[] = {
        {LogLevel::Trace, "\x1b[35mTRACE"}, {LogLevel::Debug, "\x1b[34mDEBUG"}, {LogLevel::Info, "\x1b[32m INFO"},
        {LogLevel::Warn, "\x1b[33m WARN"},  {LogLevel::Error, "\x1b[31mERROR"},
    };
    for (const auto& [level, coloured] : cases) {
        EXPECT_EQ(format_log_line(kTime, level, "pelmarin::cli", "hello", {{"n", 1}}, true),
                  std::string("\x1b[2m2024-01-02T03:04:05.123456Z\x1b[0m ") + coloured +
                      "\x1b[0m \x1b[2mpelmarin::cli:\x1b[0m hello n=1\n");
    }
    // With colour off, no escape character may remain, so the line suits a file.
    EXPECT_EQ(format_log_line(kTime, LogLevel::Error, "pelmarin::cli", "hello", {}, false).find('\x1b'),
              std::string::npos);
}

}  // namespace
}  // namespace pelmarin
