/*
 * Asks for the running program's path and checks it against the test binary, whose file name must
 * therefore stay "pelmarin_tests".
 */
#include "platform/current_program.hpp"

#include <gtest/gtest.h>

namespace pelmarin::platform {
namespace {

TEST(CurrentProgram, IsTheAbsolutePathOfThisTestProgram) {
    auto path = current_program_path();
    ASSERT_TRUE(path.ok()) << path.error().full_message();
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "pelmarin_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

}  // namespace
}  // namespace pelmarin::platform
