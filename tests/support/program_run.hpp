#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/app_context.hpp"
#include "db/db_test_support.hpp"
#include "platform/process.hpp"
#include "platform/uuid.hpp"

namespace pelmarin::testing {

// Runs the built programs with every default location (app data, home, XDG data) inside one
// temporary folder, console logging silenced and colours off.
class ProgramRunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("pelmarin-e2e-" + platform::new_uuid_v4());
        std::filesystem::create_directories(root_);
        app_data_ = root_ / "data";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // The rows a query of the programs' database returns, read through a connection of its own.
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        auto ctx = load_app_context_in(app_data_);
        EXPECT_TRUE(ctx.ok());
        auto conn = open_queue_db(*ctx);
        EXPECT_TRUE(conn.ok());
        return query_rows(*conn, sql);
    }

    platform::ProcessOutput run(const std::string& program, const std::vector<std::string>& args,
                                std::vector<platform::EnvChange> extra_env = {}) {
        auto result = platform::run_process_capture(program_argv(program, args), program_env(std::move(extra_env)));
        EXPECT_TRUE(result.ok()) << result.error().full_message();
        return result.ok() ? *result : platform::ProcessOutput{-1, {}, {}};
    }

    std::vector<std::string> program_argv(const std::string& program, const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {(std::filesystem::path(PELMARIN_BINARY_DIR) / program).string()};
        if (working_folder_) {
            const std::vector<std::string> in_folder = {"/usr/bin/env", "-C", working_folder_->string()};
            argv.insert(argv.begin(), in_folder.begin(), in_folder.end());
        }
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // The environment every run gets, then the extra changes (later ones win).
    std::vector<platform::EnvChange> program_env(std::vector<platform::EnvChange> extra_env) const {
        std::vector<platform::EnvChange> env = {{"PELMARIN_APP_DATA_DIR", (root_ / "default-data").string()},
                                                {"HOME", (root_ / "home").string()},
                                                {"XDG_DATA_HOME", (root_ / "xdg").string()},
                                                {"PELMARIN_LOG", ""},
                                                {"NO_COLOR", "1"},
                                                {"PELMARIN_REGISTRY_FILE", registry_file().string()},
                                                {"PELMARIN_REGISTRY_DENY", std::nullopt}};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return env;
    }

    // The registry the programs read and write: a fresh user profile until they write to it.
    std::filesystem::path registry_file() const { return root_ / "registry.reg"; }

    // pelmarin with --app-data-dir naming the test's app-data folder.
    platform::ProcessOutput pelmarin(std::vector<std::string> args, std::vector<platform::EnvChange> extra_env = {}) {
        args.insert(args.begin(), {"--app-data-dir", app_data_.string()});
        return run("pelmarin", args, std::move(extra_env));
    }

    static std::string read_text(const std::filesystem::path& path) {
        std::stringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    }

    static void write_text(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Every entry below the folder, as paths relative to it, sorted.
    static std::vector<std::string> tree(const std::filesystem::path& folder) {
        std::vector<std::string> entries;
        if (!std::filesystem::exists(folder)) return entries;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            entries.push_back(std::filesystem::relative(e.path(), folder).generic_string());
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    std::filesystem::path root_;
    std::filesystem::path app_data_;
    std::optional<std::filesystem::path> working_folder_;  // the programs' current folder, when set
};

}  // namespace pelmarin::testing
