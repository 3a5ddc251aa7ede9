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

// The program's exec failure and the intermediate child's pid reach the pipe in either order;
// whichever comes first, a missing program is "not found", never a pid taken for an errno.
TEST(Process, ADetachedMissingProgramIsNotFoundWhateverOrderTheReportsCome) {
    for (int i = 0; i < 300; ++i) {
        auto started = spawn_detached({"/nonexistent/program"});
        ASSERT_FALSE(started.ok()) << "started as " << *started;
        const ErrorRoot* os = started.error().find_cause(ErrorKind::Os);
        ASSERT_NE(os, nullptr) << started.error().full_message();
        ASSERT_EQ(os->code, 2) << started.error().full_message();
    }
}

}  // namespace
}  // namespace pelmarin::platform
