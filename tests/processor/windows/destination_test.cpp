// Destinations on Windows: a component that ordinary paths change (a trailing dot or space, a
// device name) would store a copy under another name than its record holds.
#include "processor/destination/destination.hpp"

#include <gtest/gtest.h>

#include "platform/paths.hpp"
#include "support/import_fixture.hpp"

namespace pelmarin {
namespace {

TEST(CheckDestination, RefusesComponentsThatOrdinaryWindowsPathsChange) {
    const std::filesystem::path root = L"C:\\vault";
    const std::wstring at_limit = L"C:\\vault\\" + std::wstring(32767 - 9, L'x');
    struct Case {
        const char* what;
        std::filesystem::path destination;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"plain", L"C:\\vault\\notes\\a.md", false},
        {"device name", L"C:\\vault\\CON.txt", true},
        {"device name as a folder", L"C:\\vault\\nul\\a.md", true},
        {"folder with a trailing dot", L"C:\\vault\\trail.\\a.md", true},
        {"folder with a trailing space", L"C:\\vault\\space \\a.md", true},
        {"name with a trailing dot", L"C:\\vault\\a.md.", true},
        {"names that only look alike", L"C:\\vault\\console\\com0.md", false},
        {"at the limit", at_limit, false},
        {"one unit past it", at_limit + L"y", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Status checked = check_destination(root, c.destination);
        EXPECT_EQ(!checked.ok(), c.refused);
        if (!checked.ok())
            EXPECT_EQ(checked.error().full_message(),
                      "invalid destination path: " + platform::path_to_text(c.destination));
    }
}

// A name joined to a folder must stay in it: "x:y.md" names a file relative to drive X's current
// folder, "\\y.md" the root of the drive, and neither lies in the vault.
TEST(JoinFileName, TakesOnlyOnePlainComponent) {
    const std::filesystem::path folder = L"C:\\vault\\notes";
    struct Case {
        const char* name;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"y.md", false}, {"x:y.md", true}, {"C:y.md", true}, {"\\y.md", true},
        {"a\\b.md", true}, {"a/b.md", true}, {"q?.md", true}, {"stream.md:hidden", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto joined = join_file_name(folder, c.name);
        ASSERT_EQ(!joined.ok(), c.refused);
        if (joined.ok())
            EXPECT_EQ(*joined, folder / c.name);
        else
            EXPECT_EQ(joined.error().full_message(), std::string("invalid destination path: C:\\vault\\notes\\") + c.name);
    }
}

class WindowsDestination : public testing::ImportFixture {};

// The item fails before anything is made: no folder "trail" (the name the system would have
// made of "trail.") appears in the vault.
TEST_F(WindowsDestination, AnItemWhoseSubfolderEndsInADotFailsAndMakesNothing) {
    testing::write_file(dir / "in" / "a.pdf", "a");
    const auto batch_id = enqueue({dir / "in" / "a.pdf"}, {.import_subfolder = "trail."});
    drain();
    const QueueItem item = only_item(batch_id);
    EXPECT_EQ(item.status, "failed");
    EXPECT_EQ(item.error_code, "E_COPY_FAILED");
    ASSERT_TRUE(item.error_message.has_value());
    EXPECT_TRUE(item.error_message->starts_with("invalid destination path: ")) << *item.error_message;
    EXPECT_TRUE(item.error_message->ends_with("trail.\\a.pdf")) << *item.error_message;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "vault"));
}

}  // namespace
}  // namespace pelmarin
