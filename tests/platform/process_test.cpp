#include "platform/process.hpp"

#include <gtest/gtest.h>

namespace pelmarin::platform {
namespace {

TEST(Process, CapturesBothStreamsExitCodeAndEnvironment) {
    auto result = run_process_capture({"/bin/sh", "-c", "printf 'out:%s' \"$PEL_X\"; printf err >&2; exit 3"},
                                      {{"PEL_X", "value"}});
    ASSERT_TRUE(result.ok()) << result.error().full_message();
    EXPECT_EQ(result->exit_code, 3);
    EXPECT_EQ(result->out, "out:value");
    EXPECT_EQ(result->err, "err");
}

TEST(Process, RemovesVariablesAndReadsNoInput) {
    auto result = run_process_capture({"/bin/sh", "-c", "cat; printf '[%s]' \"${HOME-unset}\""}, {{"HOME", std::nullopt}});
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_EQ(result->out, "[unset]");
}

TEST(Process, MissingProgramIsAFailure) {
    auto result = run_process_capture({"/nonexistent/program"});
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().full_message().find("(os error 2)"), std::string::npos);
}

}  // namespace
}  // namespace pelmarin::platform
