/*
 * Drives StoredCopy through its life on real files: create copies an opened source under a
 * temporary name, an optional stamp adds frontmatter, flush comes next, then free_destination
 * proposes a name and publish_as gives it to the copy. The tests look at the folder between these
 * steps, because what is visible there, and when, is what they are about. Failures and dropped
 * copies are checked by listing the vault afterwards, once the copy's scope has ended.
 */
#include "agent/worker/stored_copy.hpp"

#include <gtest/gtest.h>

#include "processor/hasher/sha256_file.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Sorted because directory iteration has no defined order, and the tests compare whole lists.
// Subfolders are listed by name but not entered. A missing folder throws, so an empty result also
// proves that the folder exists.
std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The source open for reading, as the pipeline hands it over.
platform::RegularFileReader opened(const std::filesystem::path& path) {
    platform::RegularFileReader reader;
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void.
    EXPECT_EQ(reader.open(path), 0) << path;
    return reader;
}

TEST(StoredCopy, TakesItsRealNameOnlyWhenPublishedAndNeverReplacesAFile) {
    ScratchDir dir;
    // The length is given because the text holds a zero byte: 3 + 1 + 5 = 9. Without it the string
    // would end at "new", and a copy cut short at the zero would go unnoticed.
    write_file(dir / "src/report.pdf", std::string("new\0bytes", 9));
    // Same name, one folder above the destination: it must not count as taken in "sub/new", and
    // must still read "old" at the end.
    write_file(dir / "vault/sub/report.pdf", "old");
    auto source = opened(dir / "src/report.pdf");
    auto copy = StoredCopy::create(source, "src/report.pdf", *sha256_file(dir / "src/report.pdf"),
                                   dir / "vault", "sub/new", ".pelmarin-item.tmp");
    ASSERT_TRUE(copy.ok()) << copy.error().full_message();
    EXPECT_EQ(copy->sha256(), *sha256_file(dir / "src/report.pdf"));
    // Until published, the copy exists only under its temporary name.
    EXPECT_EQ(entries(dir / "vault/sub/new"), std::vector<std::string>{".pelmarin-item.tmp"});

    ASSERT_TRUE(copy->flush().ok());
    // A name taken between the choice and the publishing is not replaced.
    const auto chosen = copy->free_destination("report.pdf").value();
    EXPECT_EQ(chosen, dir / "vault/sub/new/report.pdf");
    write_file(chosen, "taken meanwhile");
    auto refused = copy->publish_as(chosen);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(read_file(chosen), "taken meanwhile");
    // The refused publish leaves the copy usable. The same question now finds report.pdf taken, so
    // the number goes before the extension: report-1.pdf.
    const auto next = copy->free_destination("report.pdf").value();
    EXPECT_EQ(next, dir / "vault/sub/new/report-1.pdf");
    ASSERT_TRUE(copy->publish_as(next).ok());
    EXPECT_EQ(read_file(next), std::string("new\0bytes", 9));
    // The exact list also shows that publishing took the temporary name away.
    EXPECT_EQ(entries(dir / "vault/sub/new"), (std::vector<std::string>{"report-1.pdf", "report.pdf"}));
    EXPECT_EQ(read_file(dir / "vault/sub/report.pdf"), "old");
}

TEST(StoredCopy, ASourceThatChangedSinceItsHashFailsAndLeavesNothing) {
    ScratchDir dir;
    write_file(dir / "src/a.txt", "before");
    // Hashed before the rewrite below, so the reader opened later delivers bytes that no longer
    // match this value.
    const std::string hashed = *sha256_file(dir / "src/a.txt");
    write_file(dir / "src/a.txt", "after, and longer");
    {
        auto source = opened(dir / "src/a.txt");
        auto copy = StoredCopy::create(source, "/in/a.txt", hashed, dir / "vault", "", ".pelmarin-x.tmp");
        ASSERT_FALSE(copy.ok());
        // The path in the message is the second argument of create, which is not where the source
        // was opened: the bytes come from the reader and the path serves the message.
        EXPECT_EQ(copy.error().full_message(), "source changed during import: /in/a.txt");
    }
    EXPECT_TRUE(entries(dir / "vault").empty());
}

TEST(StoredCopy, ADroppedCopyRemovesItsTemporaryFile) {
    ScratchDir dir;
    write_file(dir / "src/a.md", "note");
    {
        // The inner scope ends the copy's life without publishing it, so the listing after it sees
        // what destruction leaves behind.
        auto source = opened(dir / "src/a.md");
        auto copy = StoredCopy::create(source, "a.md", *sha256_file(dir / "src/a.md"), dir / "vault", "",
                                       ".pelmarin-y.tmp");
        ASSERT_TRUE(copy.ok());
        FrontmatterMeta meta{"a.md", "hash", "Main", {}};
        ASSERT_TRUE(copy->stamp_frontmatter(meta, nullptr).ok());
        // Stamping changes the bytes, so the hash moves away from the source's and follows the
        // temporary file, here even before any flush.
        EXPECT_NE(copy->sha256(), *sha256_file(dir / "src/a.md"));
        EXPECT_EQ(copy->sha256(), *sha256_file(dir / "vault/.pelmarin-y.tmp"));
    }
    EXPECT_TRUE(entries(dir / "vault").empty());
}

// A note that gets its frontmatter is written once, frontmatter included: nothing reaches its
// temporary file before the stamp, and its hash is that of the bytes written. Flushed without a
// stamp, it holds the source's bytes.
TEST(StoredCopy, ANoteForFrontmatterIsWrittenOnceWithIt) {
    for (const bool stamp : {true, false}) {
        SCOPED_TRACE(stamp);
        ScratchDir dir;
        const std::string body = "# Title\n\nbody\n";
        write_file(dir / "src/a.md", body);
        const std::string source_hash = *sha256_file(dir / "src/a.md");
        auto source = opened(dir / "src/a.md");
        // The final true holds the note back: the temporary file stays empty until the stamp or,
        // without one, until the flush. Meanwhile sha256() already answers with the source's hash.
        auto copy = StoredCopy::create(source, "a.md", source_hash, dir / "vault", "", ".pelmarin-n.tmp", true);
        ASSERT_TRUE(copy.ok()) << copy.error().full_message();
        EXPECT_EQ(read_file(dir / "vault/.pelmarin-n.tmp"), "");
        EXPECT_EQ(copy->sha256(), source_hash);
        if (stamp) {
            FrontmatterMeta meta{"/in/a.md", source_hash, "Main", {}};
            ASSERT_TRUE(copy->stamp_frontmatter(meta, nullptr).ok());
        }
        ASSERT_TRUE(copy->flush().ok());
        const std::string written = read_file(dir / "vault/.pelmarin-n.tmp");
        EXPECT_EQ(copy->sha256(), *sha256_file(dir / "vault/.pelmarin-n.tmp"));
        if (stamp) {
            // rfind starting at position 0 can match only there, so this tests that the text
            // begins with the marker.
            EXPECT_EQ(written.rfind("---\n", 0), 0u) << written;
            // The frontmatter records the source's hash, not that of the stored note, which
            // differs once the frontmatter is added.
            EXPECT_NE(written.find("pelmarin_sha256: \"" + source_hash + "\""), std::string::npos) << written;
            EXPECT_EQ(written.substr(written.size() - body.size()), body);
        } else {
            EXPECT_EQ(written, body);
        }
        ASSERT_TRUE(copy->publish_as(copy->free_destination("a.md").value()).ok());
        EXPECT_EQ(read_file(dir / "vault/a.md"), written);
    }
}

TEST(StoredCopy, FoldersOnTheWayAreMadeButNeverFollowedThroughALink) {
    ScratchDir dir;
    write_file(dir / "src/a.txt", "a");
    const std::string hash = *sha256_file(dir / "src/a.txt");
    std::filesystem::create_directories(dir / "outside");
    std::filesystem::create_directories(dir / "vault");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "vault/inbox");
    write_file(dir / "vault/file", "a file where a folder should be");

    struct Case {
        std::filesystem::path below;
        std::string message;  // empty: the OS error
    };
    // The link is tried as the last folder and as one on the way; both are refused with the whole
    // subfolder in the message. A plain file in the way fails with an operating system error
    // instead.
    for (const Case& c : {Case{"inbox", "subfolder escapes target root: inbox"},
                          Case{"inbox/deeper", "subfolder escapes target root: inbox/deeper"},
                          Case{"file/sub", ""}}) {
        SCOPED_TRACE(c.below.string());
        auto source = opened(dir / "src/a.txt");
        auto copy = StoredCopy::create(source, "a.txt", hash, dir / "vault", c.below, ".t.tmp");
        ASSERT_FALSE(copy.ok());
        if (c.message.empty())
            EXPECT_NE(copy.error().find_cause(ErrorKind::Os), nullptr);
        else
            EXPECT_EQ(copy.error().full_message(), c.message);
    }
    // Shows that "deeper" was not made behind the link before the refusal.
    EXPECT_TRUE(entries(dir / "outside").empty());

    // The target's root itself may be a link: it is the folder the user chose.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "root-link");
    auto source = opened(dir / "src/a.txt");
    auto copy = StoredCopy::create(source, "a.txt", hash, dir / "root-link", "made", ".t.tmp");
    ASSERT_TRUE(copy.ok()) << copy.error().full_message();
    ASSERT_TRUE(copy->publish_as(copy->free_destination("a.txt").value()).ok());
    EXPECT_EQ(read_file(dir / "outside/made/a.txt"), "a");
}

}  // namespace
}  // namespace pelmarin
