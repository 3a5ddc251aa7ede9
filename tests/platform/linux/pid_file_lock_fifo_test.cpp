#include <gtest/gtest.h>

#include "platform/pid_file_lock.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin::platform {
namespace {

namespace fs = std::filesystem;

// Opening a FIFO to write waits for a reader; one at the pid file's path must neither hold the
// watcher up nor take its pid.
TEST(PidFileLockFifo, AFifoThereIsReplacedByAFile) {
    testing::ScratchDir dir;
    const fs::path pid_file = dir / "pelmarin-watch.pid";
    ASSERT_TRUE(testing::make_fifo(pid_file));
    auto taken = PidFileLock::take(pid_file);
    ASSERT_TRUE(taken.ok()) << taken.error().full_message();
    ASSERT_TRUE(*taken);
    ASSERT_TRUE((*taken)->write("123").ok());
    EXPECT_EQ(fs::symlink_status(pid_file).type(), fs::file_type::regular);
    EXPECT_EQ(testing::read_file(pid_file), "123");
}

}  // namespace
}  // namespace pelmarin::platform
