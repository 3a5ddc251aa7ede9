/*
 * Checks how an import decides where a file goes and whether the file may be imported at all. A
 * folder is chosen from the target root and the subfolder settings, a free name is searched in it,
 * and the finished path is checked for what the file system can't hold. Choosing the folder and
 * checking the path are tested on paths that needn't exist, while the name search and the source
 * validation work on real files in a scratch folder. Error messages are compared in full, so
 * changing their wording breaks these tests.
 */
#include "processor/destination/destination.hpp"

#include <gtest/gtest.h>

#include "common/unicode_text.hpp"
#include "platform/file_name_limit.hpp"
#include "platform/paths.hpp"
#include "processor/source/validate_source.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin {
namespace {

using testing::ScratchDir;
using testing::read_file;
using testing::write_file;

TEST(UniqueDestination, TakenNamesGetTheFirstFreeNumber) {
    struct Case {
        std::string name;
        std::vector<std::string> taken;
        std::string expected;
    };
    // The number goes before the last extension only, hence archive.tar-1.gz. A leading dot
    // doesn't start an extension, so .env becomes .env-1, while the final dot of "notes." does.
    // Gaps are filled: with report-2.pdf taken but report-1.pdf free, the answer is report-1.pdf.
    const std::vector<Case> cases = {
        {"report.pdf", {}, "report.pdf"},
        {"report.pdf", {"report.pdf"}, "report-1.pdf"},
        {"report.pdf", {"report.pdf", "report-1.pdf"}, "report-2.pdf"},
        {"report.pdf", {"report.pdf", "report-2.pdf"}, "report-1.pdf"},
        {"README", {"README"}, "README-1"},
        {".env", {".env"}, ".env-1"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar-1.gz"},
        {"notes.", {"notes."}, "notes-1."},
    };
    for (const auto& c : cases) {
        // Each case gets its own empty folder, because names left by an earlier case would shift
        // the numbers.
        ScratchDir dir;
        for (const auto& t : c.taken) write_file(dir / t, "x");
        EXPECT_EQ(unique_destination(dir.path(), c.name).value(), dir / c.expected) << c.name;
    }
}

// A check that follows links would find no target and call a.md free, although the link already
// occupies that name.
TEST(UniqueDestination, ADanglingLinkTakesItsName) {
    ScratchDir dir;
    std::filesystem::create_symlink(dir / "nowhere", dir / "a.md");
    EXPECT_EQ(unique_destination(dir.path(), "a.md").value(), dir / "a-1.md");
}

// The search for a free name ends: a folder that has taken the name and every numbered one
// up to the ten thousandth candidate fails instead of being searched for ever.
TEST(UniqueDestination, GivesUpAfterTenThousandCandidates) {
    ScratchDir dir;
    write_file(dir / "a.pdf", "x");
    // With a.pdf itself, this takes 9999 names, which leaves a-9999.pdf as the ten thousandth and
    // last candidate.
    for (int n = 1; n <= 9998; ++n) write_file(dir / ("a-" + std::to_string(n) + ".pdf"), "x");
    EXPECT_EQ(unique_destination(dir.path(), "a.pdf").value(), dir / "a-9999.pdf");

    write_file(dir / "a-9999.pdf", "x");
    const auto none = unique_destination(dir.path(), "a.pdf");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().full_message(), "no free name for " + (dir / "a.pdf").string() + " after 10000 tries");
}

// What the file system cannot hold as it is spelled is refused without a look at the disk: a NUL
// would cut the path short, and a path past the system's limit could not be named again.
TEST(CheckDestination, RefusesNulsAndPathsPastTheLimit) {
    const std::filesystem::path root = "/vault";
    // "/vault/" is 7 bytes long, so the whole path has 4095: the Linux limit of 4096 counts the
    // closing NUL as well.
    const std::string at_limit = "/vault/" + std::string(4095 - 7, 'x');
    struct Case {
        std::string what;
        std::filesystem::path destination;
        std::string message;  // empty: accepted
    };
    // The paths with a NUL are given an explicit length, since a plain literal would end at that
    // byte. The message must show the NUL as the two characters \0, so that the text isn't cut
    // short either.
    const std::vector<Case> cases = {
        {"plain", "/vault/notes/a.md", ""},
        {"NUL in a folder", std::string("/vault/..\0x/a.md", 16), "invalid destination path: /vault/..\\0x/a.md"},
        {"NUL in the name", std::string("/vault/a\0b.md", 13), "invalid destination path: /vault/a\\0b.md"},
        {"control character", "/vault/a\x1b[2J.md", ""},
        {"at the limit", at_limit, ""},
        {"one byte past it", at_limit + "y", "invalid destination path: " + at_limit + "y"},
        // Only Windows changes such components; here they name what they spell.
        {"trailing dot and device name", "/vault/trail./CON.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Status checked = check_destination(root, c.destination);
        if (c.message.empty()) {
            EXPECT_TRUE(checked.ok()) << checked.error().full_message();
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error().full_message(), c.message);
        }
    }
}

// The order is the import's own subfolder, then the rendered one, then the target's default, then
// the bare root. A blank value counts as not given and falls through to the next, but a value with
// other characters keeps its spaces, as " spaced " shows.
TEST(DestinationFolder, ChoosesTheFirstSubfolderThatApplies) {
    Target target;
    target.name = "Main";
    target.root_path = "/vault";
    target.default_subfolder = "inbox";
    struct Case {
        std::optional<std::string> import_subfolder, rendered, default_subfolder;
        std::filesystem::path expected;
    };
    const std::vector<Case> cases = {
        {"watched", "tmpl", "inbox", "/vault/watched"},
        {std::nullopt, "tmpl/x", "inbox", "/vault/tmpl/x"},
        {std::nullopt, " \t", "inbox", "/vault/inbox"},
        {std::nullopt, std::nullopt, " spaced ", "/vault/ spaced "},
        {std::nullopt, std::nullopt, "  ", "/vault"},
        {std::nullopt, std::nullopt, std::nullopt, "/vault"},
    };
    for (const auto& c : cases) {
        // The target is shared by all cases, so its default is set anew each time, including back
        // to nullopt.
        target.default_subfolder = c.default_subfolder;
        auto folder = destination_folder(target, c.import_subfolder, c.rendered);
        ASSERT_TRUE(folder.ok()) << folder.error().full_message();
        EXPECT_EQ(*folder, c.expected);
    }
}

// The folder names the stored copy as a walk of the vault finds it: no "." or empty components,
// whichever of the subfolders (or the root itself) brings them.
TEST(DestinationFolder, IsNormalizedLexically) {
    struct Case {
        std::filesystem::path root;
        std::optional<std::string> import_subfolder, rendered, default_subfolder;
        std::filesystem::path expected;
    };
    const std::vector<Case> cases = {
        {"/vault", std::nullopt, "a//b/./c", std::nullopt, "/vault/a/b/c"},
        {"/vault", std::nullopt, std::nullopt, "./inbox/", "/vault/inbox"},
        {"/vault", "watched//x/.", std::nullopt, std::nullopt, "/vault/watched/x"},
        {"/vault/./notes//", std::nullopt, "a", std::nullopt, "/vault/notes/a"},
        {"/vault/./notes//", std::nullopt, std::nullopt, std::nullopt, "/vault/notes"},
        {"/vault", std::nullopt, "./.", std::nullopt, "/vault"},
    };
    for (const auto& c : cases) {
        Target target;
        target.root_path = c.root;
        target.default_subfolder = c.default_subfolder;
        auto folder = destination_folder(target, c.import_subfolder, c.rendered);
        ASSERT_TRUE(folder.ok()) << folder.error().full_message();
        // Paths compare component by component, and a trailing separator counts as an empty last
        // component. A leftover "." or final slash would therefore fail here.
        EXPECT_EQ(*folder, c.expected) << c.root;
    }
}

// A second file whose name is at the file system's limit still gets a free name: the stem gives
// up whole characters (never half of one) to make room for the "-N" suffix.
TEST(UniqueDestination, ShortensTheStemToFitTheNameLimit) {
    ScratchDir dir;
    const std::size_t limit = platform::max_file_name_length(dir.path());
    // The lengths below subtract up to 5 from this unsigned limit, so a tiny value would wrap
    // around.
    ASSERT_GE(limit, 20u);
    // "c" and two-byte characters (é) up to one byte short of the limit: cutting the stem by bytes
    // would end it inside a character.
    std::string accented = "c";
    while (accented.size() + 2 + 3 <= limit - 1) accented += "\xc3\xa9";
    struct Case {
        std::string name;
        std::string expected;
    };
    // With a limit of 255, the first name is 252 letters plus ".md"; the "-1" costs two letters,
    // leaving 250 and again 255 bytes. The accented stem has 251 bytes, and with "-1.md" it would
    // be 256. Only one byte must go, but that would split the last é, so both its bytes are
    // dropped and the name ends at 254.
    const std::vector<Case> cases = {
        {std::string(limit - 3, 'a') + ".md", std::string(limit - 5, 'a') + "-1.md"},
        {std::string(limit, 'b'), std::string(limit - 2, 'b') + "-1"},
        {accented + ".md", accented.substr(0, accented.size() - 2) + "-1.md"},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.name.size(), limit);
        write_file(dir / c.name, "x");
        const auto chosen = unique_destination(dir.path(), c.name).value();
        const std::string name = chosen.filename().string();
        EXPECT_LE(name.size(), limit) << name;
        // A character cut in half would leave invalid UTF-8, which the length check alone wouldn't
        // notice.
        EXPECT_TRUE(is_valid_utf8(name)) << name;
        EXPECT_EQ(name, c.expected);
        write_file(chosen, "y");  // the name really can be created
        EXPECT_EQ(read_file(chosen), "y");
        // The next one is numbered on from the same shortened stem.
        const auto next = unique_destination(dir.path(), c.name).value();
        // The chosen name now exists as well, so the search has to move on to another number and
        // still stay within the limit.
        EXPECT_LE(next.filename().string().size(), limit);
        EXPECT_NE(next, chosen);
    }
}

// Each bad value is tried in all three places a subfolder can come from, so none of them can skip
// the check.
TEST(DestinationFolder, SubfoldersThatLeaveTheRootAreRefused) {
    Target target;
    target.root_path = "/vault";
    // "a/.." leads back to the root itself and is still refused. "/etc" matters because joining an
    // absolute path to the root would replace the root.
    for (const std::string bad : {"../outside", "a/../../b", "/etc", "..", "a/.."}) {
        // 0 passes the value as the import's subfolder, 1 as the rendered one and 2 as the
        // target's default. The other two stay unset, so no earlier choice hides the bad one.
        for (int where = 0; where < 3; ++where) {
            target.default_subfolder = where == 2 ? std::optional<std::string>(bad) : std::nullopt;
            auto folder = destination_folder(target, where == 0 ? std::optional<std::string>(bad) : std::nullopt,
                                             where == 1 ? std::optional<std::string>(bad) : std::nullopt);
            ASSERT_FALSE(folder.ok()) << bad << " " << where;
            EXPECT_EQ(folder.error().full_message(), "subfolder escapes target root: " + bad);
        }
    }
}

// A plain text prefix isn't enough: "/vault2/a.md" begins with "/vault" but lies outside it. A
// ".." that climbs out of the folder isn't accepted either, while "." and a trailing separator
// make no difference.
TEST(PathIsWithin, ComparesWholeComponents) {
    EXPECT_TRUE(path_is_within("/vault/a/b.md", "/vault"));
    EXPECT_TRUE(path_is_within("/vault/a/b.md", "/vault/"));
    EXPECT_TRUE(path_is_within("/vault/./a.md", "/vault"));
    EXPECT_FALSE(path_is_within("/vault2/a.md", "/vault"));
    EXPECT_FALSE(path_is_within("/vault/../etc/x", "/vault"));
    EXPECT_FALSE(path_is_within("/other/a.md", "/vault"));
}

TEST(ValidateSource, SizeLimitAndKinds) {
    ScratchDir dir;
    // One MB is 1024 * 1024 bytes here, and the limit is inclusive: this file passes and the next,
    // one byte longer, doesn't.
    write_file(dir / "exact", std::string(1024 * 1024, 'x'));
    write_file(dir / "over", std::string(1024 * 1024 + 1, 'x'));
    write_file(dir / "empty", "");
    std::filesystem::create_directory(dir / "folder");
    // Opening a FIFO for reading can block until a writer appears, so it has to be refused by its
    // kind.
    ASSERT_TRUE(testing::make_fifo(dir / "fifo"));
    std::filesystem::create_symlink(dir / "exact", dir / "link");
    struct Case {
        std::string name;
        std::uint64_t limit_mb;
        std::optional<std::uint64_t> size;
        std::string message;
    };
    // A limit of 2^44 MB is 2^64 bytes, which wraps to 0 in 64 bits and would then refuse every
    // file with content; one MB less is the largest limit that still fits. A limit of 0 is taken
    // literally and accepts only empty files. The link is followed and yields the size of its
    // target.
    const std::vector<Case> cases = {
        {"exact", 1, 1024 * 1024, ""},
        {"link", 1, 1024 * 1024, ""},
        {"over", 1, std::nullopt, "source file exceeds max size of 1 MB"},
        {"over", std::uint64_t{1} << 44, 1024 * 1024 + 1, ""},
        {"over", (std::uint64_t{1} << 44) - 1, 1024 * 1024 + 1, ""},
        {"empty", 0, 0, ""},
        {"exact", 0, std::nullopt, "source file exceeds max size of 0 MB"},
        {"missing", 1, std::nullopt, "source file does not exist: " + (dir / "missing").string()},
        {"folder", 1, std::nullopt, "source path is not a file: " + (dir / "folder").string()},
        {"fifo", 1, std::nullopt, "source path is not a file: " + (dir / "fifo").string()},
    };
    for (const auto& c : cases) {
        auto size = validate_source(dir / c.name, c.limit_mb);
        if (c.size) {
            ASSERT_TRUE(size.ok()) << c.name << ": " << size.error().full_message();
            EXPECT_EQ(*size, *c.size) << c.name;
        } else {
            ASSERT_FALSE(size.ok()) << c.name;
            EXPECT_EQ(size.error().full_message(), c.message);
        }
    }
}

}  // namespace
}  // namespace pelmarin
