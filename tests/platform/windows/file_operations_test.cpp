/*
 * Runs the file operations on real files, with a fresh temporary folder in each test, and judges
 * the outcome by reading the files back. Some calls return a bare system code, 0 for success,
 * while others return a Status or Result whose error chain holds that code. os_code turns a Status
 * into such a code, so the same error predicates serve both forms. Where the system decides the
 * outcome, as with replacing an open file or making a link, a test accepts either result or skips
 * the rest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error_chain.hpp"
#include "platform/append_file.hpp"
#include "platform/atomic_file.hpp"
#include "platform/environment.hpp"
#include "platform/exclusive_file.hpp"
#include "platform/file_contents.hpp"
#include "platform/file_copy.hpp"
#include "platform/file_info.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/regular_file.hpp"
#include "platform/safe_folder.hpp"
#include "support/temp_folder.hpp"

namespace pelmarin::platform {
namespace {

using testing::TempFolder;

// File names as UTF-8: plain, CJK with a space, an astral character, Latin with a diacritic.
const std::vector<std::string> kNames = {
    "plain.md",
    "\xE4\xBC\x9A\xE8\xAE\xAE \xE8\xAE\xB0\xE5\xBD\x95.md",
    "\xF0\x9F\x90\x99 octopus.md",
    "r\xC3\xA9sum\xC3\xA9.txt",
};

// A failed read is recorded as a test failure with the path, but the test goes on: the caller then
// compares whatever the text holds.
std::string read_all(const std::filesystem::path& path) {
    std::string text;
    EXPECT_EQ(read_regular_file(path, text), 0) << path_to_text(path);
    return text;
}

// 0 stands for success and -1 for a failure with no Os cause in its chain, so an error that lost
// its system code cannot pass for success.
int os_code(const Status& status) {
    if (status.ok()) return 0;
    const ErrorRoot* os = status.error().find_cause(ErrorKind::Os);
    return os ? os->code : -1;
}

TEST(FileOperations, EveryOperationKeepsTheNameAsGiven) {
    TempFolder dir;
    for (const std::string& name : kNames) {
        SCOPED_TRACE(name);
        const auto path = dir.path() / path_from_utf8(name);
        ASSERT_EQ(write_new_file(path, "first"), 0);
        EXPECT_EQ(path_to_text(path.filename()), name);
        EXPECT_EQ(read_all(path), "first");
        EXPECT_EQ(read_file_contents(path).value(), "first");

        auto info = file_info(path);
        ASSERT_TRUE(info.ok()) << info.error().full_message();
        EXPECT_EQ(info->kind, FileKind::Regular);
        EXPECT_EQ(info->size, 5u);
        EXPECT_EQ(link_info(path)->kind, FileKind::Regular);

        const auto copy = dir.path() / path_from_utf8("copy of " + name);
        ASSERT_TRUE(copy_to_new_file(path, copy).ok());
        EXPECT_EQ(read_all(copy), "first");

        // The new text has 14 bytes against the 5 of "first", so the replacement also has to grow
        // the file.
        ASSERT_TRUE(write_file_atomically(path, "second, longer").ok());
        EXPECT_EQ(read_all(path), "second, longer");

        const auto held_name = path_from_utf8("held " + name);
        // The folder does not exist yet, so this open, with true as its last argument, has to
        // create it. The file is written through the held folder but read back through its full
        // path, which shows that both lead to the same place.
        auto held = SafeFolder::open(dir.path(), held_name, true);
        ASSERT_TRUE(held.ok()) << held.error().full_message();
        ASSERT_TRUE(held->write_new_file(path_from_utf8(name), "probe").ok());
        EXPECT_EQ(read_all(dir.path() / held_name / path_from_utf8(name)), "probe");
        ASSERT_TRUE(held->remove_file(path_from_utf8(name)).ok());
        EXPECT_FALSE(file_info(dir.path() / held_name / path_from_utf8(name)).ok());

        auto log = AppendFile::open(dir.path() / path_from_utf8(name + ".log"));
        ASSERT_TRUE(log.ok());
        ASSERT_TRUE(log->append("one\n").ok());
        ASSERT_TRUE(log->append("two\n").ok());
        // The log is still open here, so this read also needs the append handle to let other
        // readers in.
        EXPECT_EQ(read_all(dir.path() / path_from_utf8(name + ".log")), "one\ntwo\n");
    }
}

TEST(FileOperations, ExclusiveCreatesNeverReplaceATakenName) {
    TempFolder dir;
    const auto taken = dir.path() / path_from_utf8(kNames[1]);
    const auto source = dir.path() / "source.txt";
    ASSERT_EQ(write_new_file(taken, "owner's"), 0);
    ASSERT_EQ(write_new_file(source, "newcomer"), 0);

    const int again = write_new_file(taken, "newcomer");
    EXPECT_TRUE(is_already_exists_error(again)) << again;
    const int copied = os_code(copy_to_new_file(source, taken));
    EXPECT_TRUE(is_already_exists_error(copied)) << copied;
    // With an empty name the folder held is dir itself, so the bare file name meets the taken one.
    const int probed = os_code(SafeFolder::open(dir.path(), "", false)->write_new_file(taken.filename(), "newcomer"));
    EXPECT_TRUE(is_already_exists_error(probed)) << probed;
    EXPECT_EQ(read_all(taken), "owner's");
}

// Counts direct entries, without "." and "..", so a temporary file left beside the target shows as
// 2 instead of 1.
size_t entries_in(const std::filesystem::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// Windows 10 replaces a file that a reader holds open (the reader keeps the old bytes). A system
// that cannot (Wine refuses to rename over an open file) must fail cleanly: old text intact and
// no temporary file left behind.
TEST(FileOperations, AtomicReplaceOverAnOpenFileReplacesOrLeavesTheOldFileWhole) {
    TempFolder dir;
    const auto path = dir.path() / "config.toml";
    ASSERT_EQ(write_new_file(path, "old content"), 0);
    RegularFileReader reader;
    ASSERT_EQ(reader.open(path), 0);

    const Status replaced = write_file_atomically(path, "new content");
    if (replaced.ok()) {
        EXPECT_EQ(read_all(path), "new content");
        // The buffer is larger than the 11 bytes of "old content", so got tells the real length
        // and the rest stays zero. The reader was opened before the replace and must still see the
        // old file.
        std::string seen(32, '\0');
        size_t got = 0;
        ASSERT_EQ(reader.read(std::as_writable_bytes(std::span(seen)), got), 0);
        EXPECT_EQ(seen.substr(0, got), "old content");
    } else {
        // Code 5 is ERROR_ACCESS_DENIED, the one refusal accepted here; another code would mean
        // that a different step failed.
        EXPECT_EQ(replaced.error().root().code, 5) << replaced.error().full_message();
        EXPECT_EQ(read_all(path), "old content");
    }
    EXPECT_EQ(entries_in(dir.path()), 1u);

    // Once the reader is gone, the replace always goes through.
    reader = RegularFileReader();
    ASSERT_TRUE(write_file_atomically(path, "newest").ok());
    EXPECT_EQ(read_all(path), "newest");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(FileOperations, FailuresCarryTheSystemCodeAndText) {
    TempFolder dir;
    struct Case {
        const char* what;
        std::filesystem::path path;
        bool not_found;
    };
    // Windows reports 2 for a missing file and 3 for a missing folder on the way, and
    // is_not_found_error has to accept both. Reading a folder must fail too, but with a code
    // outside that group.
    const std::vector<Case> cases = {
        {"missing file", dir.path() / "absent.md", true},
        {"missing folder on the way", dir.path() / "absent" / "note.md", true},
        {"a folder read as a file", dir.path(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        const int code = read_regular_file(c.path, text);
        ASSERT_NE(code, 0);
        EXPECT_EQ(is_not_found_error(code), c.not_found) << code;
        const std::string message = platform::os_error(code).full_message();
        EXPECT_TRUE(message.ends_with(" (os error " + std::to_string(code) + ")")) << message;
        EXPECT_FALSE(read_file_contents(c.path).ok());
    }
    auto missing = file_info(dir.path() / "absent.md");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(is_not_found_error(missing.error().root().code));
    EXPECT_TRUE(is_not_found_error(write_new_file(dir.path() / "absent" / "new.md", "x")));
    EXPECT_EQ(file_info(dir.path())->kind, FileKind::Directory);
}

TEST(FileOperations, ReplacingContentCutsOffTheOldTail) {
    TempFolder dir;
    const auto path = dir.path() / "note.md";
    ASSERT_EQ(write_new_file(path, "a long original text"), 0);
    // The old text has 20 bytes and the new one 5. Without the cut the file would read "shortg
    // original text".
    ASSERT_EQ(replace_file_content(path, "short"), 0);
    EXPECT_EQ(read_all(path), "short");
}

// The pipeline reads a source through one handle opened without following a final link: a file
// opens and reads as usual, from the start again after a rewind, and a symbolic link is refused
// where the system can make one.
TEST(FileOperations, ReadingWithTheFinalLinkRefusedOpensFilesAndRefusesLinks) {
    TempFolder dir;
    const auto file = dir.path() / "real.md";
    ASSERT_EQ(write_new_file(file, "text"), 0);
    RegularFileReader reader;
    ASSERT_EQ(reader.open(file, RegularFileReader::FinalLink::Refuse), 0);
    EXPECT_EQ(reader.size_at_open(), 4u);
    // The first pass leaves the position at the end of the 4 bytes; without the rewind the second
    // would read nothing.
    for (int pass = 0; pass < 2; ++pass) {
        std::string seen(8, '\0');
        size_t got = 0;
        ASSERT_EQ(reader.read(std::as_writable_bytes(std::span(seen)), got), 0);
        EXPECT_EQ(seen.substr(0, got), "text");
        ASSERT_EQ(reader.rewind(), 0);
    }

    const auto link = dir.path() / "link.md";
    // mklink is a built-in command of the interpreter, not a program, so it has to be run through
    // ComSpec.
    const auto comspec = get_env("ComSpec");
    if (!comspec) GTEST_SKIP() << "no command interpreter";
    auto made = run_process_capture({*comspec, "/c", "mklink", path_to_text(link), path_to_text(file)});
    auto info = link_info(link);
    // Making file links usually needs a privilege or developer mode. The link itself is looked at
    // as well as the exit code, so that the checks below run on a real link.
    if (!made.ok() || made->exit_code != 0 || !info.ok() || info->kind != FileKind::Symlink)
        GTEST_SKIP() << "this system cannot make file links";
    EXPECT_TRUE(is_link_in_the_way_error(reader.open(link, RegularFileReader::FinalLink::Refuse)));
    EXPECT_EQ(reader.open(link, RegularFileReader::FinalLink::Follow), 0);
}

}  // namespace
}  // namespace pelmarin::platform
