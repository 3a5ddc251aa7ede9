/*
 * Runs DirWalk over real temporary trees and compares the entries it yields with the expected
 * kinds. walk_all drives a walker to its end and kinds_below turns the entries into a map, so the
 * order of siblings does not matter; tests that must steer or watch the walk call next themselves.
 * A separate table checks the rule that turns Windows attributes and reparse tags into a file
 * kind.
 */
#include "platform/dir_walk.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/environment.hpp"
#include "platform/exclusive_file.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/windows/file_kind.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin::platform {
namespace {

using testing::TempFolder;

// next answers in two layers: the outer result fails on a read error, and an empty value inside a
// good result means the walk is over. A failure is reported and also ends the loop, so the caller
// gets the entries read so far.
std::vector<WalkEntry> walk_all(const std::filesystem::path& start) {
    std::vector<WalkEntry> out;
    DirWalk walk(start);
    for (;;) {
        auto next = walk.next();
        EXPECT_TRUE(next.ok()) << (next.ok() ? "" : next.error().full_message());
        if (!next.ok() || !*next) return out;
        out.push_back(std::move(**next));
    }
}

// Relative UTF-8 path (with "/") to kind.
std::map<std::string, FileKind> kinds_below(const std::filesystem::path& start) {
    std::map<std::string, FileKind> out;
    for (const auto& e : walk_all(start)) {
        std::string rel = path_to_text(e.path.lexically_relative(start));
        // Windows spells paths with backslashes; with one separator the expected keys can be
        // written with "/".
        for (char& c : rel)
            if (c == '\\') c = '/';
        out[rel] = e.kind;
    }
    return out;
}

TEST(DirWalk, ListsNestedFoldersWithTheirNamesAndKinds) {
    TempFolder dir;
    const std::string cjk = "\xE6\x97\xA5\xE8\xAE\xB0";  // a CJK folder name
    // This character lies above U+FFFF and takes two UTF-16 units in a Windows file name, so it
    // tests the conversion in both directions.
    const std::string astral = "\xF0\x9F\x90\x99.md";
    std::filesystem::create_directories(dir.path() / path_from_utf8(cjk) / "deeper");
    ASSERT_EQ(write_new_file(dir.path() / "top.md", "t"), 0);
    ASSERT_EQ(write_new_file(dir.path() / path_from_utf8(cjk) / path_from_utf8(astral), "a"), 0);
    ASSERT_EQ(write_new_file(dir.path() / path_from_utf8(cjk) / "deeper" / "image.png", "p"), 0);

    const std::map<std::string, FileKind> expected = {
        {"top.md", FileKind::Regular},
        {cjk, FileKind::Directory},
        {cjk + "/" + astral, FileKind::Regular},
        {cjk + "/deeper", FileKind::Directory},
        {cjk + "/deeper/image.png", FileKind::Regular},
    };
    EXPECT_EQ(kinds_below(dir.path()), expected);

    // A folder's own entry comes right before what it holds.
    const auto entries = walk_all(dir.path());
    // This holds because no folder in this tree is empty: "deeper" is followed by its image.png.
    // An empty folder would be followed by something outside it, or by nothing.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind != FileKind::Directory) continue;
        ASSERT_LT(i + 1, entries.size());
        EXPECT_EQ(entries[i + 1].path.parent_path(), entries[i].path);
    }
}

TEST(DirWalk, ASkippedFolderIsNotEnteredAndTheWalkGoesOnPastIt) {
    TempFolder dir;
    std::filesystem::create_directories(dir.path() / "skip" / "deep");
    std::filesystem::create_directories(dir.path() / "keep");
    ASSERT_EQ(write_new_file(dir.path() / "skip" / "deep" / "x.txt", "x"), 0);
    ASSERT_EQ(write_new_file(dir.path() / "keep" / "z.txt", "z"), 0);
    DirWalk walk(dir.path());
    std::map<std::string, FileKind> seen;
    for (;;) {
        auto next = walk.next();
        ASSERT_TRUE(next.ok()) << next.error().full_message();
        if (!*next) break;
        std::string rel = path_to_text((*next)->path.lexically_relative(dir.path()));
        for (char& c : rel)
            if (c == '\\') c = '/';
        seen[rel] = (*next)->kind;
        // This acts on the folder just returned, so it must come before the next call to next,
        // which would step inside. The folder's own entry stays in the result; "skip/deep" and its
        // file must not appear.
        if (rel == "skip") walk.skip_folder();
    }
    const std::map<std::string, FileKind> expected = {
        {"keep", FileKind::Directory}, {"keep/z.txt", FileKind::Regular}, {"skip", FileKind::Directory}};
    EXPECT_EQ(seen, expected);
}

TEST(DirWalk, DeepTreesKeepAtMostTenFoldersOpenAndLoseNothing) {
    TempFolder dir;
    std::filesystem::path folder = dir.path();
    // Fourteen nested folders exceed the limit of ten, so they cannot all stay open at once. By
    // name, a.md and z.md lie on either side of the subfolder, so a folder may still have entries
    // left when the walk returns to it. Two files on each of 14 levels make the 28 expected below.
    for (int depth = 0; depth < 14; ++depth) {
        folder /= "d" + std::to_string(depth);
        std::filesystem::create_directories(folder);
        ASSERT_EQ(write_new_file(folder / "a.md", "a"), 0);
        ASSERT_EQ(write_new_file(folder / "z.md", "z"), 0);
    }
    DirWalk walk(dir.path());
    int files = 0;
    for (;;) {
        auto next = walk.next();
        ASSERT_TRUE(next.ok()) << next.error().full_message();
        if (!*next) break;
        files += (*next)->kind == FileKind::Regular ? 1 : 0;
        // Checked after each entry and not just at the end, since the count could rise above the
        // limit in between.
        EXPECT_LE(walk.open_folders(), DirWalk::kMaxOpenFolders);
    }
    EXPECT_EQ(files, 28);
}

TEST(DirWalk, MissingStartIsAFailureWithItsPath) {
    TempFolder dir;
    const auto missing = dir.path() / "absent";
    // Construction reports nothing; the missing folder shows up at the first next. The outermost
    // message names the start path, and the root keeps the system's code.
    DirWalk walk(missing);
    auto next = walk.next();
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error().outermost_message(), "failed to read directory " + path_to_text(missing));
    EXPECT_TRUE(is_not_found_error(next.error().root().code));
}

// Reparse points come from the system; the rule that makes some of them links is checked here on
// the attribute and tag values Windows uses.
TEST(FileKind, NameSurrogatesAreLinksAndOtherReparsePointsAreWhatTheyHold) {
    constexpr std::uint32_t kDirectory = 0x10, kDevice = 0x40, kNormal = 0x80, kReparse = 0x400;
    // Windows marks a name surrogate with the bit 0x20000000 in the tag. 0xA000000C and 0xA0000003
    // have it and count as links; 0x9000601A and 0x80000013 lack it, so those entries stay the
    // folder or file that their attributes describe.
    constexpr std::uint32_t kSymlinkTag = 0xA000000C, kJunctionTag = 0xA0000003;
    constexpr std::uint32_t kCloudTag = 0x9000601A, kDedupTag = 0x80000013;
    struct Case {
        std::uint32_t attributes, tag;
        FileKind kind;
    };
    const std::vector<Case> cases = {
        {kNormal, 0, FileKind::Regular},
        {kDirectory, 0, FileKind::Directory},
        {kReparse, kSymlinkTag, FileKind::Symlink},
        {kReparse | kDirectory, kSymlinkTag, FileKind::Symlink},
        {kReparse | kDirectory, kJunctionTag, FileKind::Symlink},
        {kReparse | kDirectory, kCloudTag, FileKind::Directory},
        {kReparse, kDedupTag, FileKind::Regular},
        {kDirectory, kSymlinkTag, FileKind::Directory},  // a tag without the reparse attribute means nothing
        {kDevice, 0, FileKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_kind_from_attributes(c.attributes, c.tag), c.kind) << std::hex << c.attributes << " " << c.tag;
}

// Needs a system that can make junctions (Windows; Wine 8 cannot).
TEST(DirWalk, JunctionsAreReportedAsLinksAndNotEntered) {
    TempFolder dir;
    std::filesystem::create_directories(dir.path() / "walked");
    std::filesystem::create_directories(dir.path() / "elsewhere");
    ASSERT_EQ(write_new_file(dir.path() / "elsewhere" / "inside.md", "x"), 0);
    // mklink is built into the command interpreter and is not a program of its own, so it has to
    // be run through ComSpec.
    const auto comspec = get_env("ComSpec");
    if (!comspec) GTEST_SKIP() << "no command interpreter";
    auto made = run_process_capture({*comspec, "/c", "mklink", "/j", path_to_text(dir.path() / "walked" / "link"),
                                     path_to_text(dir.path() / "elsewhere")});
    // The exit code alone is not relied on: the test goes on only if the new entry is really seen
    // as a link.
    auto info = link_info(dir.path() / "walked" / "link");
    if (!made.ok() || made->exit_code != 0 || !info.ok() || info->kind != FileKind::Symlink)
        GTEST_SKIP() << "this system cannot make junctions";

    // Had the junction been entered, "link/inside.md" would be listed too.
    const std::map<std::string, FileKind> expected = {{"link", FileKind::Symlink}};
    EXPECT_EQ(kinds_below(dir.path() / "walked"), expected);
    // The start folder itself is followed when it is a link.
    EXPECT_EQ(kinds_below(dir.path() / "walked" / "link").count("inside.md"), 1u);
}

}  // namespace
}  // namespace pelmarin::platform
