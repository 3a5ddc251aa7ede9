// Several processes started at the same moment on an app-data folder that does not exist yet,
// as Explorer starts one launcher per selected file on first use: every one of them sets up
// the same configuration and database, and each must succeed.
#include <gtest/gtest.h>

#include "platform/background_process.hpp"
#include "support/program_run.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;

class NewAppDataAtOnce : public testing::ProgramRunFixture {};

TEST_F(NewAppDataAtOnce, EightCommandsSetUpOneSchemaOnceAndAllSucceed) {
    constexpr int kProcesses = 8;
    // Several rounds, each on a new folder, so that the starts overlap whatever the machine's timing.
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        app_data_ = root_ / ("data-" + std::to_string(round));
        std::vector<platform::BackgroundProcess> running;
        std::vector<fs::path> outputs;
        for (int i = 0; i < kProcesses; ++i) {
            outputs.push_back(root_ / ("run-" + std::to_string(round) + "-" + std::to_string(i) + ".out"));
            auto started = platform::BackgroundProcess::start(
                program_argv("pelmarin", {"--app-data-dir", app_data_.string(), "jobs", "list"}), program_env({}),
                outputs.back());
            ASSERT_TRUE(started.ok()) << started.error().full_message();
            running.push_back(std::move(started).value());
        }
        for (int i = 0; i < kProcesses; ++i) EXPECT_EQ(running[i].wait(), 0) << read_text(outputs[i]);
        EXPECT_EQ(rows("SELECT version FROM schema_migrations ORDER BY version"),
                  (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}}));
    }
}

}  // namespace
}  // namespace pelmarin
