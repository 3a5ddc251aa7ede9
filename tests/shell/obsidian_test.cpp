#include "shell/obsidian.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/fake_uri_opener.hpp"

namespace pelmarin {
namespace {

using testing::ScratchDir;

TEST(ObsidianUri, BothValuesArePercentEncoded) {
    struct Case {
        std::string vault, file, uri;
    };
    // Encoding works on bytes: the UTF-8 pair C3 A9 becomes %C3%A9. The slash is encoded too, as
    // %2F, while - . _ ~ stay as they are.
    const std::vector<Case> cases = {
        {"My Vault", "Daily/2024-01-01.md", "obsidian://open?vault=My%20Vault&file=Daily%2F2024-01-01.md"},
        {"v", "a\\b.md", "obsidian://open?vault=v&file=a%5Cb.md"},
        {"caf\xC3\xA9", "x", "obsidian://open?vault=caf%C3%A9&file=x"},
        {"Az09-._~", "&#%", "obsidian://open?vault=Az09-._~&file=%26%23%25"},
        {"", "", "obsidian://open?vault=&file="},
    };
    for (const auto& c : cases) EXPECT_EQ(obsidian_open_uri(c.vault, c.file), c.uri);
}

TEST(OpenInObsidian, HandsTheWholeUriToTheOpenerAsOneArgument) {
    ScratchDir dir;
    testing::FakeUriOpener fake(dir / "bin", dir / "received");
    auto st = open_in_obsidian("My Vault", "Daily/2024-01-01.md");
    ASSERT_TRUE(st.ok()) << st.error().full_message();
    // The leading 1 is the argument count, so a link split at its & would fail here.
    EXPECT_EQ(fake.received(), "1|obsidian://open?vault=My%20Vault&file=Daily%2F2024-01-01.md");
}

TEST(OpenInObsidian, OpenerThatCannotStartGivesTheChain) {
    ScratchDir dir;
    testing::FakeUriOpener no_opener(dir / "empty-bin", std::nullopt);
    auto st = open_in_obsidian("V", "n.md");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().outermost_message(), "failed to open Obsidian URI: obsidian://open?vault=V&file=n.md");
    // The system's own error text and number can vary, so the pattern fixes only the wording
    // around them.
    EXPECT_TRUE(std::regex_match(st.error().full_message(),
                                 std::regex("failed to open Obsidian URI: obsidian://open\\?vault=V&file=n\\.md: "
                                            "failed to spawn xdg-open to open URI: .* \\(os error \\d+\\)")))
        << st.error().full_message();
    EXPECT_NE(st.error().find_cause(ErrorKind::Os), nullptr);
}

}  // namespace
}  // namespace pelmarin
