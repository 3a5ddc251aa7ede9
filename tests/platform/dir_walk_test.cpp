/*
 * Builds small trees in a scratch folder and pulls entries from a walk one at a time. A call to
 * next has three outcomes: an entry, an empty value at the end, or a failure, after which the walk
 * can be asked again. The tests cover order, links, skipping, the limit on open folders and those
 * failures. Sibling order depends on the file system, so they compare positions, counts or sorted
 * names.
 */
#include "platform/dir_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "support/scratch_dir.hpp"
#include "support/unprivileged_run.hpp"

namespace pelmarin::platform {
namespace {

using testing::ScratchDir;
using testing::write_file;

// Collects entries until the end or the first failure, which is also recorded as a test failure.
// With max_open given, the number of open folders is sampled after each entry and the highest is
// kept.
std::vector<WalkEntry> walk_all(const std::filesystem::path& start, int* max_open = nullptr) {
    DirWalk walk(start);
    std::vector<WalkEntry> out;
    for (;;) {
        auto next = walk.next();
        EXPECT_TRUE(next.ok()) << (next.ok() ? "" : next.error().full_message());
        if (!next.ok() || !*next) break;
        out.push_back(**next);
        if (max_open) *max_open = std::max(*max_open, walk.open_folders());
    }
    return out;
}

TEST(DirWalk, FolderContentsFollowTheFolderEntryAndKindsAreReported) {
    ScratchDir dir;
    write_file(dir / "a/one.txt", "1");
    write_file(dir / "a/b/two.txt", "2");
    write_file(dir / "three.txt", "3");
    std::filesystem::create_directory_symlink(dir / "a", dir / "link-to-a");
    ASSERT_TRUE(testing::make_fifo(dir / "pipe"));

    const auto entries = walk_all(dir.path());
    std::map<std::string, FileKind> kinds;
    std::vector<std::string> order;
    for (const auto& e : entries) {
        const auto rel = e.path.lexically_relative(dir.path()).generic_string();
        kinds[rel] = e.kind;
        order.push_back(rel);
    }
    // The seven are a, a/one.txt, a/b, a/b/two.txt, three.txt, link-to-a and pipe; the start
    // folder itself is not reported.
    EXPECT_EQ(kinds.size(), 7u);
    EXPECT_EQ(kinds["a"], FileKind::Directory);
    EXPECT_EQ(kinds["a/b"], FileKind::Directory);
    EXPECT_EQ(kinds["a/b/two.txt"], FileKind::Regular);
    EXPECT_EQ(kinds["link-to-a"], FileKind::Symlink);
    EXPECT_EQ(kinds["pipe"], FileKind::Other);
    EXPECT_EQ(kinds.count("link-to-a/one.txt"), 0u) << "a link below the start is never entered";

    // Depth first: everything below a folder comes before anything after it at its own level.
    auto pos = [&](const std::string& rel) { return std::find(order.begin(), order.end(), rel) - order.begin(); };
    EXPECT_LT(pos("a"), pos("a/one.txt"));
    EXPECT_LT(pos("a"), pos("a/b"));
    // The folder a/b holds a single file, so depth-first order puts that file directly after it.
    EXPECT_EQ(pos("a/b") + 1, pos("a/b/two.txt"));
    for (const auto& top : {"three.txt", "link-to-a", "pipe"}) {
        // Siblings may come before or after "a". One that comes after must also follow the deepest
        // file below "a".
        if (pos(top) > pos("a")) EXPECT_GT(pos(top), pos("a/b/two.txt"));
    }
}

TEST(DirWalk, StartFolderIsFollowedWhenItIsALink) {
    ScratchDir dir;
    write_file(dir / "real/x.txt", "x");
    std::filesystem::create_directory_symlink(dir / "real", dir / "start");
    const auto entries = walk_all(dir / "start");
    ASSERT_EQ(entries.size(), 1u);
    // The path keeps the link's name, start/x.txt, and is not resolved to real/x.txt.
    EXPECT_EQ(entries[0].path, dir / "start" / "x.txt");
    EXPECT_EQ(entries[0].kind, FileKind::Regular);
}

TEST(DirWalk, ASkippedFolderIsNotEnteredAndTheWalkGoesOnPastIt) {
    ScratchDir dir;
    write_file(dir / "skip/deep/x.txt", "x");
    write_file(dir / "skip/y.txt", "y");
    write_file(dir / "keep/z.txt", "z");
    DirWalk walk(dir.path());
    std::vector<std::string> seen;
    for (;;) {
        auto next = walk.next();
        ASSERT_TRUE(next.ok()) << next.error().full_message();
        if (!*next) break;
        const auto rel = (*next)->path.lexically_relative(dir.path()).generic_string();
        seen.push_back(rel);
        // Applies to the folder just returned, so it has to be called before the following next.
        // The folder's own entry has been reported by then, which is why "skip" is still in the
        // expected list.
        if (rel == "skip") walk.skip_folder();
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"keep", "keep/z.txt", "skip"}));
}

TEST(DirWalk, DeepTreesKeepAtMostTenFoldersOpenAndLoseNothing) {
    ScratchDir dir;
    std::filesystem::path deep = dir.path();
    size_t expected_files = 0;
    // Sixteen nested levels exceed the limit, so the walk must close folders it has not finished.
    // With three files per level and one at the top, 49 files and 16 folders must still be
    // reported.
    for (int level = 0; level < 16; ++level) {
        deep /= "d" + std::to_string(level);
        // Several entries per level so that buffered folders still have entries left to report.
        for (int k = 0; k < 3; ++k) write_file(deep / ("f" + std::to_string(k)), "x"), ++expected_files;
    }
    write_file(dir / "last.txt", "x");
    ++expected_files;

    int max_open = 0;
    const auto entries = walk_all(dir.path(), &max_open);
    EXPECT_LE(max_open, DirWalk::kMaxOpenFolders);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const WalkEntry& e) { return e.kind == FileKind::Regular; }),
              static_cast<long>(expected_files));
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const WalkEntry& e) { return e.kind == FileKind::Directory; }),
              16);
}

TEST(DirWalk, MissingStartIsAFailureWithItsPath) {
    ScratchDir dir;
    DirWalk walk(dir / "absent");
    // The constructor gives no error for a missing start; it appears on the first next. The call
    // after that reports a normal end, so a caller that continues after failures still terminates.
    auto next = walk.next();
    ASSERT_FALSE(next.ok());
    EXPECT_NE(next.error().full_message().find("absent"), std::string::npos);
    EXPECT_NE(next.error().find_cause(ErrorKind::Os), nullptr);
    auto after = walk.next();
    ASSERT_TRUE(after.ok());
    EXPECT_FALSE(after->has_value());
}

TEST(DirWalk, UnreadableSubfolderFailsAndTheWalkCanGoOn) {
    ScratchDir dir;
    // The test depends on the system refusing access to a folder with no permissions, which does
    // not happen for a privileged user.
    PEL_NEEDS_ENFORCED_FILE_MODES(testing::permissions_are_bypassed(dir.path()));
    write_file(dir / "locked/secret.txt", "s");
    write_file(dir / "open/visible.txt", "v");
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);

    DirWalk walk(dir.path());
    int failures = 0;
    std::vector<std::string> files;
    for (;;) {
        auto next = walk.next();
        if (!next.ok()) {
            ++failures;
            EXPECT_NE(next.error().full_message().find("locked"), std::string::npos);
            // Going on relies on the walk moving past the failed folder; if it reported the same
            // failure again, this loop would not end.
            continue;
        }
        if (!*next) break;
        if ((*next)->kind == FileKind::Regular) files.push_back((*next)->path.filename().string());
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(files, std::vector<std::string>{"visible.txt"});
}

}  // namespace
}  // namespace pelmarin::platform
