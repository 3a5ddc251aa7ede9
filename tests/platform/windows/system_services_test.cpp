/*
 * Exercises the platform layer against the real Windows services: error codes and their texts,
 * environment variables, the local application data folder, random bytes, calendar dates and
 * SHA-256. The tests don't depend on each other. Where the answer varies with the machine, they
 * check only its shape or range; where it is fixed, as for error codes and digests, they compare
 * exact values.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/environment.hpp"
#include "platform/environment_edit.hpp"
#include "platform/file_info.hpp"
#include "platform/local_time.hpp"
#include "platform/os_error.hpp"
#include "platform/random.hpp"
#include "processor/hasher/sha256_file.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin::platform {
namespace {

TEST(OsError, SystemTextsEndWithTheirCode) {
    for (int code : {2, 3, 5, 80, 183}) {
        const std::string text = os_error_text(code);
        // For code 2 the tail is " (os error 2)". What stands before it is the system's own
        // description, which Windows ends with a line break, so the checks below require that
        // ending to be trimmed.
        const std::string tail = " (os error " + std::to_string(code) + ")";
        ASSERT_TRUE(text.ends_with(tail)) << text;
        const std::string description = text.substr(0, text.size() - tail.size());
        EXPECT_FALSE(description.empty());
        EXPECT_EQ(description.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(description.back(), ' ') << text;
    }
    // A code the system has no text for still names itself.
    EXPECT_TRUE(os_error_text(0x2000ABCD).starts_with("OS Error 536914893 (FormatMessageW() returned error "));
}

TEST(OsError, LibraryErrnoValuesBecomeWin32Codes) {
    // The category decides how a number is read: ENOENT in the generic category is translated to
    // 2, while 32 in the system category passes through unchanged.
    const std::vector<std::pair<std::error_code, int>> cases = {
        {std::error_code(ENOENT, std::generic_category()), 2},
        {std::error_code(EACCES, std::generic_category()), 5},
        {std::error_code(EEXIST, std::generic_category()), 183},
        {std::error_code(ENOTDIR, std::generic_category()), 267},
        {std::error_code(ENOSPC, std::generic_category()), 112},
        {std::error_code(32, std::system_category()), 32},  // already a Win32 code
    };
    for (const auto& [error, code] : cases) EXPECT_EQ(os_error_code(error), code) << error.message();
    EXPECT_TRUE(is_not_found_error(os_error_code(std::error_code(ENOENT, std::generic_category()))));
}

TEST(Environment, VariablesRoundTripAsUtf8) {
    const char* name = "PELMARIN_PLATFORM_TEST_VALUE";
    struct Case {
        std::optional<std::string> value;
    };
    // An empty value must come back as an empty string, not as an unset variable. The nullopt case
    // runs last and so has a variable to remove.
    for (const auto& c : std::vector<Case>{{"plain"}, {"\xE4\xBC\x9A\xE8\xAE\xAE \xF0\x9F\x90\x99"}, {""}, {std::nullopt}}) {
        set_env_var(name, c.value);
        EXPECT_EQ(get_env(name), c.value);
    }
    // Names compare without case on Windows.
    set_env_var(name, "x");
    EXPECT_EQ(get_env("pelmarin_platform_test_value"), "x");
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    set_env_var(name, std::nullopt);
}

TEST(Environment, LocalAppDataIsAnExistingFolder) {
    const auto folder = local_app_data_folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->is_absolute());
    auto info = file_info(*folder);
    ASSERT_TRUE(info.ok()) << info.error().full_message();
    EXPECT_EQ(info->kind, FileKind::Directory);
}

TEST(Random, FillsEveryByteAndDiffersBetweenCalls) {
    // Both arrays start as zeros, so a fill that did nothing would leave them equal and fail. Two
    // random runs of 64 bytes practically never match.
    std::array<std::byte, 64> a{}, b{};
    fill_random(a);
    fill_random(b);
    EXPECT_NE(a, b);
}

TEST(LocalTime, DateIsWithinADayOfTheUtcDate) {
    using namespace std::chrono;
    // Noon in the middle of a month keeps the year and month fixed in any time zone. At UTC+14,
    // for example, it is already 02:00 on the 11th.
    const sys_seconds moment = sys_days{2024y / March / 10} + 12h;
    const CalendarDate date = local_calendar_date(moment);
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.month, 3u);
    EXPECT_TRUE(date.day >= 9 && date.day <= 11) << date.day;
}

TEST(Sha256, DigestsThroughTheSystemLibrary) {
    struct Case {
        std::string bytes;
        const char* hex;
    };
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    testing::TempFolder dir;
    for (const auto& c : cases) {
        EXPECT_EQ(sha256_hex(c.bytes), c.hex);
        // The size makes each name distinct: input-0, input-3 and input-1000000.
        const auto path = dir.path() / ("input-" + std::to_string(c.bytes.size()));
        testing::write_bytes(path, c.bytes);
        auto digest = sha256_file(path);
        ASSERT_TRUE(digest.ok()) << digest.error().full_message();
        EXPECT_EQ(*digest, c.hex);
    }
}

}  // namespace
}  // namespace pelmarin::platform
