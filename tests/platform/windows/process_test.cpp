/*
 * Starts this same test program as a child and checks what crosses the boundary: arguments,
 * environment changes, both output streams and the exit code. The child prints its arguments to
 * stdout and one variable to stderr, then returns 7. The quoting rules behind the arguments are
 * also checked directly, without a process.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/environment_edit.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "platform/windows/command_line_quote.hpp"

namespace pelmarin::platform {
namespace {

// This test program, which plays the child when started with "--child".
std::string self_path() {
    // An empty result means that the variable is not set, and the callers then skip.
    const auto args = get_env("PELMARIN_PLATFORM_TESTS_EXE");
    if (args) return *args;
    return "";
}

TEST(Process, ArgumentsReachTheChildExactlyAndItsOutputComesBackUnchanged) {
    const std::string self = self_path();
    if (self.empty()) GTEST_SKIP() << "PELMARIN_PLATFORM_TESTS_EXE is not set";
    const std::vector<std::string> args = {
        "plain",
        "with space",
        "",
        "quote\"inside",
        "trailing backslash\\",
        "backslashes\\\\before\\\"quote",
        "C:\\Program Files\\x\\",
        "\xE4\xBC\x9A\xE8\xAE\xAE \xF0\x9F\x90\x99",
        "%PATH% & | < >",
    };
    // The child's argument list leaves out the program, so "--child" is its first entry and the
    // printing starts with the one after it, the first of args.
    std::vector<std::string> argv = {self, "--child"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = run_process_capture(argv, {{"PELMARIN_CHILD_VARIABLE", "\xE2\x9C\x93 set"}});
    ASSERT_TRUE(run.ok()) << run.error().full_message();
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]\n";
    // Byte for byte: no "\r" is added to the line ends.
    EXPECT_EQ(run->out, expected);
    EXPECT_EQ(run->err, "variable=\xE2\x9C\x93 set\n");
    EXPECT_EQ(run->exit_code, 7);
}

TEST(Process, RemovedVariablesAreGoneWhateverTheirCase) {
    const std::string self = self_path();
    if (self.empty()) GTEST_SKIP() << "PELMARIN_PLATFORM_TESTS_EXE is not set";
    set_env_var("PELMARIN_CHILD_VARIABLE", "inherited");
    auto kept = run_process_capture({self, "--child"});
    auto removed = run_process_capture({self, "--child"}, {{"pelmarin_child_variable", std::nullopt}});
    // Removed before the assertion below, so that a failure cannot leave the variable to later
    // tests.
    set_env_var("PELMARIN_CHILD_VARIABLE", std::nullopt);
    ASSERT_TRUE(kept.ok() && removed.ok());
    EXPECT_EQ(kept->err, "variable=inherited\n");
    EXPECT_EQ(removed->err, "no variable\n");
}

TEST(Process, MissingProgramIsAFailureWithTheSystemsCode) {
    auto run = run_process_capture({"C:\\no\\such\\program.exe"});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().outermost_message(), "failed to start C:\\no\\such\\program.exe");
    EXPECT_TRUE(is_not_found_error(run.error().root().code)) << run.error().full_message();
}

TEST(CommandLineQuote, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(quoted_command_line({"a.exe", "plain", "two words", "", "x\\\"y", "end\\"}),
              L"a.exe plain \"two words\" \"\" \"x\\\\\\\"y\" end\\");
    EXPECT_EQ(quoted_command_line({"a.exe", "tail\\ "}), L"a.exe \"tail\\ \"");
    // Here the space calls for quotes, and a single final backslash would escape the closing one,
    // so it is doubled.
    EXPECT_EQ(quoted_command_line({"a.exe", "ends with\\"}), L"a.exe \"ends with\\\\\"");
}

}  // namespace
}  // namespace pelmarin::platform
