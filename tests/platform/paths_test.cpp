#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include "platform/os_error.hpp"

namespace pelmarin::platform {
namespace {

TEST(Paths, InvalidUtf8BecomesReplacementCharacter) {
    const std::filesystem::path p(std::string("a\xff" "b/\xc3\xa9"));
    EXPECT_EQ(path_to_text(p), "a\xEF\xBF\xBD" "b/\xc3\xa9");
    EXPECT_FALSE(path_to_utf8(p).has_value());
    EXPECT_EQ(path_to_utf8(std::filesystem::path("ok/\xc3\xa9")).value(), "ok/\xc3\xa9");
}

// Linux paths hold every name as spelled; only Windows turns some into devices or drops characters.
TEST(Paths, NoComponentIsChangedByOrdinaryLinuxPaths) {
    for (const char* name : {"trail.", "space ", "con", "COM1.md", "nul.txt", "lpt9"})
        EXPECT_FALSE(ordinary_paths_change_component(name)) << name;
}

TEST(OsError, TextEndsWithCode) {
    EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace pelmarin::platform
