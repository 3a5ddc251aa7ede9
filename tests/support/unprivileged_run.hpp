#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/uuid.hpp"

namespace pelmarin::testing {

constexpr const char* kUnprivilegedMarker = "PELMARIN_TEST_UNPRIVILEGED";

// A folder that the user "nobody" can use: the child's temporary folder (sticky and open to all,
// like /tmp) and, when the build folder is out of its reach (a clone in root's home, say), a copy
// of the test program.
inline std::filesystem::path unprivileged_workspace() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("pelmarin-unprivileged-" + platform::new_uuid_v4());
    fs::create_directories(folder / "tmp");
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder / "tmp", fs::perms::all | fs::perms::sticky_bit);
    return folder;
}

inline std::vector<std::string> as_nobody(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    return argv;
}

// Runs the current test once more in a child process as the unprivileged user "nobody" and
// reports the child's outcome as this test's. Root reads and writes whatever the file modes
// say, so tests about refused access mean nothing as root (and CI runs as root); as "nobody"
// they run for real. The child must run the test, not skip it.
inline void rerun_current_test_unprivileged() {
    namespace fs = std::filesystem;
    if (platform::get_env(kUnprivilegedMarker)) {
        FAIL() << "file modes are not enforced even for the unprivileged user";
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();

    const fs::path workspace = unprivileged_workspace();
    fs::path program = fs::path(PELMARIN_BINARY_DIR) / "tests" / "pelmarin_tests";
    auto reachable = platform::run_process_capture(as_nobody({"test", "-x", program.string()}));
    if (!reachable.ok() || reachable->exit_code != 0) {
        fs::copy_file(program, workspace / "pelmarin_tests");
        program = workspace / "pelmarin_tests";
    }

    // The child starts in its own folder: the build folder may be out of its reach.
    const std::string home = (workspace / "tmp").string();
    auto run = platform::run_process_capture(
        as_nobody({"env", "-C", home, program.string(), "--gtest_filter=" + name}),
        {{"TMPDIR", home}, {"HOME", home}, {kUnprivilegedMarker, "1"}});
    std::error_code ignored;
    fs::remove_all(workspace, ignored);

    ASSERT_TRUE(run.ok()) << run.error().full_message();
    const std::string output = run->out + run->err;
    EXPECT_EQ(run->exit_code, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

// At the top of a test that needs file modes to be enforced: when they are not (the tests run
// as root), the test runs as "nobody" in a child process instead, and the caller returns.
// Windows has no such user; there the test is skipped as before.
#define PEL_NEEDS_ENFORCED_FILE_MODES(bypassed)                                                  \
    do {                                                                                         \
        if (bypassed) {                                                                          \
            if (::pelmarin::platform::native_separator() != '/')                                 \
                GTEST_SKIP() << "file modes are not enforced for this user";                     \
            ::pelmarin::testing::rerun_current_test_unprivileged();                              \
            return;                                                                              \
        }                                                                                        \
    } while (false)

}  // namespace pelmarin::testing
