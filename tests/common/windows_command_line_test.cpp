/*
 * Checks the quoting of single arguments, the splitting of a whole line, and that splitting a
 * joined line gives the same argument list back. The program name at the start of a line is split
 * by a rule of its own.
 */
#include "common/windows_command_line.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

TEST(WindowsCommandLine, QuotesOnlyWhereNeeded) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"service", "service"},
        {"C:\\Program Files\\Pelmarin\\pelmarin.exe", "\"C:\\Program Files\\Pelmarin\\pelmarin.exe\""},
        {"", "\"\""},
        {"C:\\data\\", "C:\\data\\"},
        {"C:\\my data\\", "\"C:\\my data\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& [argument, expected] : cases) EXPECT_EQ(quote_windows_argument(argument), expected) << argument;
}

TEST(WindowsCommandLine, SplitReadsBackWhatJoinWrote) {
    const std::vector<std::vector<std::string>> cases = {
        {"C:\\Program Files\\Pelmarin\\pelmarin.exe", "--app-data-dir", "C:\\my data\\", "service", "run"},
        {"/opt/pelmarin/bin/pelmarin", "--app-data-dir", "/srv/with \"quotes\" and \\ slashes\\", "service", "run"},
        {"prog", "", "a\\\\b", "\\\\server\\share\\"},
    };
    for (const auto& arguments : cases) {
        EXPECT_EQ(split_windows_command_line(join_windows_command_line(arguments)), arguments);
    }
}

TEST(WindowsCommandLine, SplitFollowsTheSystemRules) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        // The program name keeps its backslashes, even before a quote.
        {"\"C:\\dir\\\"x y", {"C:\\dir\\x", "y"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},
        {"p   a\t\tb  ", {"p", "a", "b"}},
        {"p a\\b", {"p", "a\\b"}},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(split_windows_command_line(line), expected) << line;
}

}  // namespace
}  // namespace pelmarin
