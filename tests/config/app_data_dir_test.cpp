/*
 * Checks how the application data folder is chosen from the environment: the application's own
 * variable wins even when empty, then comes the local data folder with pelmarin appended, then
 * ./pelmarin. The environment belongs to the whole process, so the fixture saves the variables
 * before a test and restores them after it.
 */
#include "config/app_data_dir.hpp"

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/environment_edit.hpp"

namespace pelmarin {
namespace {

// Sets the variables for one test and puts the old values back afterwards.
class AppDataDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is kept as an optional, so that a variable that was unset is not restored as
        // an empty one.
        for (const char* name : kNames) saved_.emplace_back(name, platform::get_env(name));
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) platform::set_env_var(name, value);
    }
    static constexpr const char* kNames[] = {"PELMARIN_APP_DATA_DIR", "XDG_DATA_HOME", "HOME"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(AppDataDirTest, VariableIsUsedVerbatim) {
    platform::set_env_var("XDG_DATA_HOME", "/data/xdg");
    platform::set_env_var("PELMARIN_APP_DATA_DIR", " /srv/pel data ");
    EXPECT_EQ(default_app_data_dir(), std::filesystem::path(" /srv/pel data "));
    // Set but empty still counts as set: the result is an empty path, not the XDG folder from
    // above.
    platform::set_env_var("PELMARIN_APP_DATA_DIR", "");
    EXPECT_EQ(default_app_data_dir(), std::filesystem::path());
}

TEST_F(AppDataDirTest, LocalFolderJoinedWithPelmarin) {
    platform::set_env_var("PELMARIN_APP_DATA_DIR", std::nullopt);
    platform::set_env_var("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(default_app_data_dir(), std::filesystem::path("/data/xdg/pelmarin"));
    // With XDG_DATA_HOME gone too, HOME supplies .local/share.
    platform::set_env_var("XDG_DATA_HOME", std::nullopt);
    platform::set_env_var("HOME", "/home/ann");
    EXPECT_EQ(local_app_data_dir(), std::filesystem::path("/home/ann/.local/share"));
    EXPECT_EQ(default_app_data_dir(), std::filesystem::path("/home/ann/.local/share/pelmarin"));
}

TEST_F(AppDataDirTest, FallsBackToPelmarinBelowCurrentFolder) {
    for (const char* name : kNames) platform::set_env_var(name, std::nullopt);
    EXPECT_FALSE(local_app_data_dir().has_value());
    EXPECT_EQ(default_app_data_dir(), std::filesystem::path("./pelmarin"));
}

}  // namespace
}  // namespace pelmarin
