/*
 * Checks that real_path and the containment tests built on real locations see one place behind
 * different spellings: upper case, a junction, or a path whose end does not exist yet. The tests
 * work on real folders, since the answer comes from the file system and not from the text.
 */
#include "platform/real_path.hpp"

#include <gtest/gtest.h>

#include <cwctype>

#include "platform/environment.hpp"
#include "platform/exclusive_file.hpp"
#include "platform/file_info.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin::platform {
namespace {

using testing::TempFolder;

// Changes the whole path, the temporary folder's part included, to get another spelling of the
// same place.
std::filesystem::path upper_case(const std::filesystem::path& path) {
    std::wstring text = path.native();
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

TEST(RealPath, FinalPathWithoutTheVerbatimPrefix) {
    TempFolder dir;
    std::filesystem::create_directories(dir.path() / "vault");
    ASSERT_EQ(write_new_file(dir.path() / "vault" / "a.md", "x"), 0);
    for (const auto& path : {dir.path() / "vault", dir.path() / "vault" / "a.md", upper_case(dir.path() / "vault")}) {
        auto real = real_path(path);
        ASSERT_TRUE(real.ok()) << real.error().full_message();
        // rfind with start 0 can match only at the beginning, so 0 means that the prefix is still
        // there.
        EXPECT_NE(real->native().rfind(L"\\\\?\\", 0), 0u) << path_to_text(*real);
        EXPECT_TRUE(real->is_absolute()) << path_to_text(*real);
        // The same place, whatever case it was asked in.
        EXPECT_TRUE(platform::path_contains(platform::real_location(dir.path() / "vault"), *real)) << path_to_text(*real);
    }
    EXPECT_FALSE(real_path(dir.path() / "missing").ok());
    // "new" and b.md do not exist, so a missing end must not stop the check.
    EXPECT_TRUE(platform::really_inside_any({upper_case(dir.path() / "vault")}, dir.path() / "vault" / "new" / "b.md"));
    // "vault2" begins with the text "vault" but is another folder: whole components have to match.
    EXPECT_FALSE(platform::really_inside_any({dir.path() / "vault"}, dir.path() / "vault2" / "b.md"));
}

// Needs a system that can make junctions (Windows; Wine 8 cannot).
TEST(RealPath, AJunctionLeadsToWhereItPoints) {
    TempFolder dir;
    std::filesystem::create_directories(dir.path() / "real" / "vault");
    const auto comspec = get_env("ComSpec");
    if (!comspec) GTEST_SKIP() << "no command interpreter";
    auto made = run_process_capture(
        {*comspec, "/c", "mklink", "/j", path_to_text(dir.path() / "link"), path_to_text(dir.path() / "real")});
    auto info = link_info(dir.path() / "link");
    // link_info reports a junction as a Symlink.
    if (!made.ok() || made->exit_code != 0 || !info.ok() || info->kind != FileKind::Symlink)
        GTEST_SKIP() << "this system cannot make junctions";
    // The junction is tried on both sides, so the root has to be resolved as well as the path.
    EXPECT_TRUE(platform::really_inside_any({dir.path() / "real" / "vault"}, dir.path() / "link" / "vault" / "a.md"));
    EXPECT_TRUE(platform::really_inside_any({dir.path() / "link" / "vault"}, dir.path() / "real" / "vault" / "a.md"));
}

}  // namespace
}  // namespace pelmarin::platform
