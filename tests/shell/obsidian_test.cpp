#include "shell/obsidian.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "platform/env_write.hpp"
#include "platform/environment.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin {
namespace {

using testing::ScratchDir;

TEST(ObsidianUri, BothValuesArePercentEncoded) {
    struct Case {
        std::string vault, file, uri;
    };
    const std::vector<Case> cases = {
        {"My Vault", "Daily/2024-01-01.md", "obsidian://open?vault=My%20Vault&file=Daily%2F2024-01-01.md"},
        {"v", "a\\b.md", "obsidian://open?vault=v&file=a%5Cb.md"},
        {"caf\xC3\xA9", "x", "obsidian://open?vault=caf%C3%A9&file=x"},
        {"Az09-._~", "&#%", "obsidian://open?vault=Az09-._~&file=%26%23%25"},
        {"", "", "obsidian://open?vault=&file="},
    };
    for (const auto& c : cases) EXPECT_EQ(obsidian_open_uri(c.vault, c.file), c.uri);
}

// Puts a stand-in URI opener first on PATH for the life of the object.
class FakeOpenerOnPath {
public:
    explicit FakeOpenerOnPath(const std::filesystem::path& bin, const std::string& script)
        : old_path_(platform::get_env("PATH")) {
        std::filesystem::create_directories(bin);
        if (!script.empty()) {
            testing::write_file(bin / "xdg-open", script);
            std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        }
        platform::set_env("PATH", bin.string() + (script.empty() ? "" : ":" + old_path_.value_or("")));
    }
    ~FakeOpenerOnPath() {
        if (old_path_) platform::set_env("PATH", *old_path_);
        else platform::unset_env("PATH");
    }

private:
    std::optional<std::string> old_path_;
};

TEST(OpenInObsidian, HandsTheWholeUriToTheOpenerAsOneArgument) {
    ScratchDir dir;
    const auto out = dir / "received";
    FakeOpenerOnPath fake(dir / "bin", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + out.string() + ".tmp'\nmv '" +
                                           out.string() + ".tmp' '" + out.string() + "'\n");
    auto st = open_in_obsidian("My Vault", "Daily/2024-01-01.md");
    ASSERT_TRUE(st.ok()) << st.error().full_message();
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testing::read_file(out), "1|obsidian://open?vault=My%20Vault&file=Daily%2F2024-01-01.md");
}

TEST(OpenInObsidian, OpenerThatCannotStartGivesTheChain) {
    ScratchDir dir;
    FakeOpenerOnPath empty_path(dir / "empty-bin", "");
    auto st = open_in_obsidian("V", "n.md");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().outermost_message(), "failed to open Obsidian URI: obsidian://open?vault=V&file=n.md");
    EXPECT_TRUE(std::regex_match(st.error().full_message(),
                                 std::regex("failed to open Obsidian URI: obsidian://open\\?vault=V&file=n\\.md: "
                                            "failed to spawn xdg-open to open URI: .* \\(os error \\d+\\)")))
        << st.error().full_message();
    EXPECT_NE(st.error().find_cause(ErrorKind::Os), nullptr);
}

}  // namespace
}  // namespace pelmarin
