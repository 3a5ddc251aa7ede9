/*
 * Compares tables of paths with what two helpers make of them: one drops "." and empty components,
 * the other also puts the current folder before a relative path. Both leave ".." standing.
 */
#include "platform/lexical_path.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

TEST(WithoutDotComponents, DropsDotsAndEmptyComponentsOnly) {
    struct Case {
        std::filesystem::path in, expected;
    };
    const std::vector<Case> cases = {
        {"/vault/a//b/./c/two.txt", "/vault/a/b/c/two.txt"},
        {"/vault/", "/vault"},
        {"/vault/./", "/vault"},
        {"//vault", "/vault"},
        {"a/./b", "a/b"},
        {"./a", "a"},
        {".", "."},
        {"./", "."},
        {"", ""},
        {"/", "/"},
        // ".." is left for the file system to resolve: the folder before it may be a link.
        {"/a/link/../b", "/a/link/../b"},
    };
    // Path equality counts a trailing slash as an empty last element, so "/vault/" would not pass
    // for "/vault".
    for (const auto& c : cases) EXPECT_EQ(platform::without_dot_components(c.in), c.expected) << c.in;
}

TEST(AbsoluteLexically, JoinsTheCurrentFolderWithoutResolvingAnything) {
    const auto here = std::filesystem::current_path();
    struct Case {
        std::filesystem::path in, expected;
    };
    // An empty path must give the folder itself: here / "" would add a trailing slash.
    const std::vector<Case> cases = {
        {"mydata", here / "mydata"},
        {"./mydata/", here / "mydata"},
        {"a//b/./c", here / "a/b/c"},
        {"", here},
        {".", here},
        {"../up", here / ".." / "up"},
        {"/already/absolute/./x", "/already/absolute/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::absolute_lexically(c.in), c.expected) << c.in;
}

}  // namespace
}  // namespace pelmarin
