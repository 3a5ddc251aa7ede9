/*
 * Checks how typed input becomes work: a comma list is cut into trimmed pieces, and an input path
 * is expanded into the files to import. Each expansion test builds a small tree in a scratch
 * folder, with links, FIFOs or a locked folder where it needs them, and compares the returned
 * paths or the error message. Results with several files are made relative to their folder and
 * sorted first, so the tests do not depend on the order in which a folder is read. The file names
 * and FIFOs used here need a POSIX system.
 */
#include "queue/enqueue/input_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/scratch_dir.hpp"
#include "support/unprivileged_run.hpp"

namespace pelmarin {
namespace {

using testing::ScratchDir;
using testing::write_file;

// Pieces are trimmed before the empty ones are dropped, so "a, ,b ,," gives just a and b. Order
// and repeats are kept: "x,x" stays two pieces. The last case begins and ends with the two-byte
// letter C3 A9, which trimming has to leave whole.
TEST(SplitCommaList, TrimsAndDropsEmptyPieces) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {",", {}},
        {"a", {"a"}},
        {"a, ,b ,,", {"a", "b"}},
        {" a, b,,c", {"a", "b", "c"}},
        {"x,x", {"x", "x"}},
        // Unicode white space (no-break space, ideographic space) is trimmed too, inner blanks stay.
        {"\xC2\xA0tag one\xE3\x80\x80,two", {"tag one", "two"}},
        {"\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_comma_list(c.text), c.pieces) << c.text;
}

// lexically_relative works on the text of the path without following links on disk, and
// generic_string writes "/" between the parts, so the results compare directly with the literals
// in the tests.
std::vector<std::string> relative_sorted(const std::vector<std::filesystem::path>& files, const std::filesystem::path& base) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.lexically_relative(base).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ExpandInputPath, FolderGivesItsRegularFilesAtAnyDepth) {
    ScratchDir dir;
    write_file(dir / "in/a.md", "a");
    write_file(dir / "in/sub/deeper/b.pdf", "b");
    write_file(dir / "in/.hidden/c", "c");
    write_file(dir / "elsewhere/d.txt", "d");
    // Inside a folder, links to files and to folders and the FIFO below are passed over without an
    // error. Neither link.txt nor d.txt may therefore show up in the result.
    std::filesystem::create_symlink(dir / "elsewhere/d.txt", dir / "in/link.txt");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "in/linked-folder");
    ASSERT_TRUE(testing::make_fifo(dir / "in/pipe"));

    auto files = expand_input_path(dir / "in");
    ASSERT_TRUE(files.ok()) << files.error().full_message();
    EXPECT_EQ(relative_sorted(*files, dir / "in"),
              (std::vector<std::string>{".hidden/c", "a.md", "sub/deeper/b.pdf"}));
    // Compares just the first component, which is the root for an absolute folder: an absolute
    // input has to give absolute files.
    for (const auto& f : *files) EXPECT_EQ(f.begin()->string(), (dir / "in").begin()->string());
}

// Only Windows paths read "\" and ":" in a name, or drop a trailing dot; here every such name is
// one file of the folder, imported like any other.
TEST(ExpandInputPath, NamesWindowsPathsCannotHoldAreFilesOfTheFolderHere) {
    ScratchDir dir;
    // Lies beside "in", where "..\outside.md" would lead if the backslash were read as a
    // separator.
    write_file(dir / "outside.md", "o");
    const std::vector<std::string> names = {"..\\outside.md", "Z:\\etc\\hostname", "a:b.md", "q?.md",
                                            "trail.", "space ", "con", "COM1.md"};
    for (const auto& name : names) write_file(dir / "in" / name, name);

    auto files = expand_input_path(dir / "in");
    ASSERT_TRUE(files.ok()) << files.error().full_message();
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(relative_sorted(*files, dir / "in"), expected);
}

TEST(ExpandInputPath, AFileIsReturnedAsGivenAndALinkToOneAsTheFileItNames) {
    ScratchDir dir;
    write_file(dir / "real/a.md", "a");
    std::filesystem::create_symlink(dir / "real/a.md", dir / "link.md");
    // A relative link target counts from the folder that holds the link, not from the working
    // directory of the process.
    std::filesystem::create_symlink("real/a.md", dir / "relative-link.md");
    std::filesystem::create_symlink(dir / "link.md", dir / "link-to-link.md");
    std::filesystem::create_directory_symlink(dir / "real", dir / "folder-link");
    // The scratch folder may itself lie below a link, so the canonical path can differ from dir /
    // "real/a.md". Links are expected to give this form, a plain file the path exactly as passed
    // in.
    const auto real = std::filesystem::canonical(dir / "real/a.md");
    struct Case {
        std::filesystem::path given;
        std::filesystem::path queued;
    };
    for (const Case& c : {Case{dir / "real/a.md", dir / "real/a.md"}, Case{dir / "link.md", real},
                          Case{dir / "relative-link.md", real}, Case{dir / "link-to-link.md", real},
                          // Only a link as the last component is resolved.
                          Case{dir / "folder-link/a.md", dir / "folder-link/a.md"}}) {
        auto files = expand_input_path(c.given);
        ASSERT_TRUE(files.ok()) << c.given;
        EXPECT_EQ(*files, std::vector<std::filesystem::path>{c.queued}) << c.given;
    }
}

TEST(ExpandInputPath, RelativePathsStayRelative) {
    ScratchDir dir;
    write_file(dir / "rel/x.txt", "x");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto files = expand_input_path("rel");
    // The working directory belongs to the whole process. It is put back before the ASSERT, which
    // would leave the function on failure and let later tests run inside the scratch folder.
    std::filesystem::current_path(old);
    ASSERT_TRUE(files.ok());
    EXPECT_EQ(*files, std::vector<std::filesystem::path>{std::filesystem::path("rel") / "x.txt"});
}

TEST(ExpandInputPath, BadInputsFailWithTheirMessages) {
    ScratchDir dir;
    // The link exists but its target does not; this counts as a missing path, and the message
    // names the link.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    // A FIFO named directly is an error, although one found while scanning a folder is skipped.
    ASSERT_TRUE(testing::make_fifo(dir / "fifo"));
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    const std::vector<Case> cases = {
        {dir / "missing", "input path does not exist: " + (dir / "missing").string()},
        {dir / "dangling", "input path does not exist: " + (dir / "dangling").string()},
        {dir / "fifo", "input path is neither file nor directory: " + (dir / "fifo").string()},
    };
    for (const auto& c : cases) {
        auto files = expand_input_path(c.path);
        ASSERT_FALSE(files.ok()) << c.path;
        EXPECT_EQ(files.error().full_message(), c.message);
    }
}

TEST(ExpandInputPath, UnreadableSubfolderEndsTheExpansion) {
    ScratchDir dir;
    // The expected error arises only where mode bits are enforced. A process that bypasses them,
    // such as root, could read the locked folder and the expansion would succeed.
    PEL_NEEDS_ENFORCED_FILE_MODES(testing::permissions_are_bypassed(dir.path()));
    write_file(dir / "in/ok.txt", "x");
    write_file(dir / "in/locked/x.txt", "x");
    // Has to come after the files are written, since nothing can be created in the folder once its
    // permissions are gone.
    std::filesystem::permissions(dir / "in/locked", std::filesystem::perms::none);
    auto files = expand_input_path(dir / "in");
    ASSERT_FALSE(files.ok());
    // The readable ok.txt does not lead to a partial result: the whole expansion fails, the
    // message names the locked folder, and the system's error stays in the chain as a cause.
    EXPECT_NE(files.error().full_message().find((dir / "in/locked").string()), std::string::npos);
    EXPECT_NE(files.error().find_cause(ErrorKind::Os), nullptr);
}

}  // namespace
}  // namespace pelmarin
