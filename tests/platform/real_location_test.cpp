/*
 * Checks path resolution through directory links, on real folders built in a scratch directory.
 * The first test compares real_location with hand-worked targets, including paths whose tail does
 * not exist. The second asks really_inside_any whether a path lies below a folder when either of
 * them is spelled through a link.
 */
#include <gtest/gtest.h>

#include "platform/path_contains.hpp"
#include "platform/real_path.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(RealLocation, LinksAreResolvedAndMissingTailsKept) {
    ScratchDir dir;
    // The scratch path may itself run through a link, so it is made canonical first; otherwise the
    // expected locations would differ from the resolved ones.
    const fs::path real = fs::canonical(dir.path()) / "real";
    fs::create_directories(real / "sub");
    fs::create_directory_symlink(real, dir / "link");
    fs::create_directory_symlink(real / "sub", dir / "sublink");
    struct Case {
        fs::path path, location;
    };
    const Case cases[] = {
        {dir / "link", real},
        {dir / "link" / "sub", real / "sub"},
        {dir / "link" / "sub" / "not-yet" / "x.md", real / "sub" / "not-yet" / "x.md"},
        {dir / "link" / "sub" / ".." / "sub", real / "sub"},
        // A ".." after a link leads to the parent of the link's target, also where the rest of
        // the path does not exist yet (the text with its ".." edited away would name dir/v).
        {dir / "sublink" / ".." / "v" / "x.md", real / "v" / "x.md"},
        {dir / "sublink" / ".." / "sub", real / "sub"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::real_location(c.path), c.location) << c.path;
    // real_path, unlike real_location, fails when the end of the path is missing.
    EXPECT_FALSE(platform::real_path(dir / "link" / "missing").ok());
}

TEST(ReallyInsideAny, EitherSideMayBeNamedThroughALink) {
    ScratchDir dir;
    fs::create_directories(dir / "w" / "real" / "vault" / "notes");
    fs::create_directories(dir / "w" / "real" / "vault2");
    fs::create_directory_symlink(dir / "w" / "real", dir / "w" / "link");
    const fs::path real = dir / "w" / "real";
    const fs::path link = dir / "w" / "link";
    struct Case {
        fs::path folder, path;
        bool inside;
    };
    // "vault2" begins with the text "vault" but is not inside it, so whole components must be
    // compared. A folder counts as inside itself, and it need not exist: both spellings of
    // vault/missing lead to the same place.
    const Case cases[] = {
        {real / "vault", link / "vault" / "notes" / "a.md", true},
        {link / "vault", real / "vault" / "notes" / "a.md", true},
        {link / "vault", link / "vault", true},
        {link / "vault", real / "vault2" / "a.md", false},
        {link / "vault" / "missing", real / "vault" / "missing" / "a.md", true},
        {real / "vault", link / "other.md", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::really_inside_any({c.folder}, c.path), c.inside) << c.folder << ' ' << c.path;
    // With no folders to compare against, nothing is inside.
    EXPECT_FALSE(platform::really_inside_any({}, real / "vault"));
}

}  // namespace
}  // namespace pelmarin
