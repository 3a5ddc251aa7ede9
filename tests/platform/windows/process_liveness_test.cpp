/*
 * Checks process_is_running against this process, two ids that cannot belong to a process, and a
 * child that has already ended.
 */
#include "platform/process_liveness.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/environment.hpp"
#include "platform/process.hpp"

namespace pelmarin::platform {
namespace {

TEST(ProcessLiveness, OnlyARunningProcessIsAlive) {
    EXPECT_TRUE(process_is_running(current_process_id()));
    EXPECT_FALSE(process_is_running(0));
    // This is 2 to the power of 32, one more than a 32-bit Windows process id can hold, so it must
    // be refused and not cut down to its low bits.
    EXPECT_FALSE(process_is_running(0x100000000ull));

    const auto self = get_env("PELMARIN_PLATFORM_TESTS_EXE");
    if (!self) GTEST_SKIP() << "PELMARIN_PLATFORM_TESTS_EXE is not set";
    // The child tells its id and has ended once its output is complete.
    auto child = run_process_capture({*self, "--child-pid"});
    ASSERT_TRUE(child.ok()) << child.error().full_message();
    ASSERT_EQ(child->exit_code, 0);
    const unsigned long id = std::stoul(child->out);
    ASSERT_NE(id, 0u);
    EXPECT_NE(id, current_process_id());
    EXPECT_FALSE(process_is_running(id));
}

}  // namespace
}  // namespace pelmarin::platform
