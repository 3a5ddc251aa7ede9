/*
 * Checks a log file that changes with the UTC date, using a clock the tests set by hand. Each test
 * opens the file in a temporary folder, moves the clock, writes lines and reads the dated files
 * back from disk. The date is compared when a line is written, so moving the clock has no effect
 * until the next write_line().
 */
#include "logging/daily_log_file.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/temp_folder.hpp"

namespace pelmarin {
namespace {

using namespace std::chrono;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

// The time sits behind a shared pointer because DailyLogFile gets a function, not this object. The
// function holds the same pointer, so setting *now later also moves the clock of a file that is
// already open.
struct SettableClock {
    std::shared_ptr<UtcTime> now = std::make_shared<UtcTime>();
    LogClock clock() const {
        return [now = now] { return *now; };
    }
};

TEST(DailyLogFile, NameCarriesTheUtcDate) {
    EXPECT_EQ(daily_log_file_name(sys_days{2024y / 1 / 2} + 23h + 59min), "service.log.2024-01-02");
}

TEST(DailyLogFile, TurnsOverAtTheFirstLineAfterUtcMidnight) {
    TempFolder dir;
    SettableClock c;
    *c.now = sys_days{2024y / 1 / 2} + 23h + 59min + 59s + 900ms;
    auto file = DailyLogFile::open(dir.path(), c.clock());
    ASSERT_TRUE(file.ok()) << file.error().full_message();
    file->write_line("late\n");
    *c.now = sys_days{2024y / 1 / 3} + 100ms;
    // Only 200 ms after the first line, but on the next date, so this write goes to a new file.
    file->write_line("early\n");
    *c.now = sys_days{2024y / 1 / 3} + 23h;
    file->write_line("evening\n");

    EXPECT_EQ(read_bytes(dir.path() / "service.log.2024-01-02"), "late\n");
    EXPECT_EQ(read_bytes(dir.path() / "service.log.2024-01-03"), "early\nevening\n");
}

TEST(DailyLogFile, AppendsToTheDaysExistingFile) {
    TempFolder dir;
    SettableClock c;
    *c.now = sys_days{2024y / 5 / 6} + 12h;
    // Written before open(), as by an earlier run on that day; opening must not truncate it.
    write_bytes(dir.path() / "service.log.2024-05-06", "earlier run\n");
    auto file = DailyLogFile::open(dir.path(), c.clock());
    ASSERT_TRUE(file.ok());
    file->write_line("this run\n");
    EXPECT_EQ(read_bytes(dir.path() / "service.log.2024-05-06"), "earlier run\nthis run\n");
}

TEST(DailyLogFile, NewDaysFileThatCannotBeOpenedKeepsTheOldOneUntilTheNextMidnight) {
    TempFolder dir;
    SettableClock c;
    *c.now = sys_days{2024y / 1 / 2} + 22h;
    // A folder that already has the next day's file name makes opening that file fail.
    std::filesystem::create_directory(dir.path() / "service.log.2024-01-03");
    auto file = DailyLogFile::open(dir.path(), c.clock());
    ASSERT_TRUE(file.ok());

    *c.now = sys_days{2024y / 1 / 3} + 1h;
    ::testing::internal::CaptureStderr();
    // The first line after midnight tries the new file and reports the failure; the second must
    // not try or report again, so the message appears once.
    file->write_line("a\n");
    file->write_line("b\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Couldn't create writer for logs: Is a directory (os error 21)\n");

    *c.now = sys_days{2024y / 1 / 4};
    // Exactly midnight already belongs to the new day, and the file is tried again.
    file->write_line("c\n");
    EXPECT_EQ(read_bytes(dir.path() / "service.log.2024-01-02"), "a\nb\n");
    EXPECT_EQ(read_bytes(dir.path() / "service.log.2024-01-04"), "c\n");
}

TEST(DailyLogFile, MissingFolderAtSetUpIsAnOsError) {
    TempFolder dir;
    SettableClock c;
    *c.now = sys_days{2024y / 1 / 2};
    // The day's file is opened at set-up, not at the first line, and the absent folder is not
    // created.
    auto file = DailyLogFile::open(dir.path() / "absent", c.clock());
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().outermost_message(),
              "failed to set up log file writer " + (dir.path() / "absent" / "service.log.2024-01-02").string());
    EXPECT_NE(file.error().find_cause(ErrorKind::Os), nullptr);
}

}  // namespace
}  // namespace pelmarin
