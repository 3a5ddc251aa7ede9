// Written for both systems: the Windows suite runs it under Wine (tests/wine).
#include "platform/pid_file_lock.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "platform/process_liveness.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

class PidFileLockTest : public ::testing::Test {
protected:
    std::optional<PidFileLock> take() {
        auto taken = PidFileLock::take(pid_file_);
        EXPECT_TRUE(taken.ok()) << taken.error().full_message();
        return taken.ok() ? std::move(*taken) : std::nullopt;
    }

    testing::TempFolder folder_;
    const fs::path pid_file_ = folder_ / "pelmarin-watch.pid";
};

// Two objects of one process exclude each other as two processes do.
TEST_F(PidFileLockTest, OneHolderAtATimeAndItsFileGoesWithIt) {
    auto first = take();
    ASSERT_TRUE(first);
    EXPECT_FALSE(take());
    ASSERT_TRUE(first->write("4242").ok());
    // Readable while held: the lock must not cover the text.
    EXPECT_EQ(read_bytes(pid_file_), "4242");
    ASSERT_TRUE(first->write("7").ok());
    EXPECT_EQ(read_bytes(pid_file_), "7");
    EXPECT_FALSE(take());

    first.reset();
    EXPECT_FALSE(fs::exists(pid_file_));
    auto second = take();
    ASSERT_TRUE(second);
    EXPECT_TRUE(fs::exists(pid_file_));
}

// Nobody holds the lock of a file that is merely there, whatever it names.
TEST_F(PidFileLockTest, AFileLeftBehindIsTakenWhateverItHolds) {
    for (const std::string left : {std::string(), std::to_string(current_process_id()), std::string(" 1\r\n"),
                                   std::string("no id at all, and longer than any id")}) {
        write_bytes(pid_file_, left);
        auto lock = take();
        ASSERT_TRUE(lock) << '"' << left << '"';
        ASSERT_TRUE(lock->write("123").ok());
        EXPECT_EQ(read_bytes(pid_file_), "123") << '"' << left << '"';
    }
}

// What stands at the path and is no file of its own is replaced by one, and nothing it leads to
// is written or made.
TEST_F(PidFileLockTest, ALinkOrASecondNameIsReplacedNeverWrittenThrough) {
    const fs::path precious = folder_ / "precious.txt";
    const fs::path nowhere = folder_ / "nowhere.txt";
    struct Case {
        std::string what;
        std::function<void(std::error_code&)> put;
    };
    const std::vector<Case> cases = {
        {"a link to another file", [&](std::error_code& ec) { fs::create_symlink(precious, pid_file_, ec); }},
        {"a link to nothing", [&](std::error_code& ec) { fs::create_symlink(nowhere, pid_file_, ec); }},
        {"a second name of another file", [&](std::error_code& ec) { fs::create_hard_link(precious, pid_file_, ec); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(precious, "precious\n");
        std::error_code ec;
        c.put(ec);
        // Wine makes no file links: what it made instead is an ordinary file.
        std::error_code count_ec;
        const bool made = !ec && (fs::is_symlink(fs::symlink_status(pid_file_)) ||
                                  fs::hard_link_count(pid_file_, count_ec) == 2);
        if (!made) {
            std::cout << "[ SKIPPED  ] this system cannot make " << c.what << '\n';
            fs::remove(pid_file_, ec);
            continue;
        }
        auto lock = take();
        ASSERT_TRUE(lock);
        ASSERT_TRUE(lock->write("123").ok());
        EXPECT_EQ(fs::symlink_status(pid_file_).type(), fs::file_type::regular);
        EXPECT_EQ(fs::hard_link_count(pid_file_), 1u);
        EXPECT_EQ(read_bytes(pid_file_), "123");
        EXPECT_EQ(read_bytes(precious), "precious\n");
        EXPECT_FALSE(fs::exists(nowhere));
        lock.reset();
        EXPECT_EQ(read_bytes(precious), "precious\n");
    }
}

TEST_F(PidFileLockTest, AFolderThereIsAnError) {
    fs::create_directory(pid_file_);
    EXPECT_FALSE(PidFileLock::take(pid_file_).ok());
    EXPECT_TRUE(fs::is_directory(pid_file_));
}

}  // namespace
}  // namespace pelmarin::platform
