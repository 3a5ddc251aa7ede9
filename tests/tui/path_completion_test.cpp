#include "tui/path_completion.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/scratch_dir.hpp"

namespace pelmarin::tui {
namespace {

using testing::ScratchDir;

// A file system of listed folders; any other folder cannot be listed.
FolderLister fake_folders(std::map<std::string, std::vector<FolderEntry>> folders, std::vector<std::string>* asked) {
    return [folders = std::move(folders), asked](const std::filesystem::path& folder)
               -> std::optional<std::vector<FolderEntry>> {
        if (asked) asked->push_back(folder.string());
        const auto it = folders.find(folder.string());
        if (it == folders.end()) return std::nullopt;
        return it->second;
    };
}

TEST(PathCompletion, TabOutcomes) {
    const std::map<std::string, std::vector<FolderEntry>> folders = {
        {"/home", {{"Users", true}, {"notes.txt", false}, {"var", true}}},
        {"/docs", {{"report-2.txt", false}, {"Report.txt", false}, {"other", false}}},
        {"/docs/", {{"report-2.txt", false}, {"Report.txt", false}, {"other", false}}},
        // Two names that begin with É and differ in the second letter.
        {"/fr", {{"\xC3\x89t\xC3\xA9", false}, {"\xC3\x89" "cole", false}}},
        {"/cjk", {{"\xE6\x96\x87\xE4\xBB\xB6" "a", false}, {"\xE6\x96\x87\xE4\xBB\xB6" "b", false}}},
        {"/case", {{"ALPHA1", false}, {"alpha2", false}}},
    };
    struct Case {
        std::string input;
        std::optional<std::string> input_after;
        std::optional<std::string> status;
    };
    const std::vector<Case> cases = {
        // One match: the folder is joined with it, a folder's name ending in a separator.
        {"/home/Us", "/home/Users/", std::nullopt},
        {"/home/va", "/home/var/", std::nullopt},
        {"/home/NO", "/home/notes.txt", std::nullopt},
        // Several: sorted by bytes (upper case first), input cut to the common part when longer.
        {"/docs/rep", "/docs/Report", "Matches: Report.txt, report-2.txt"},
        // A trailing separator lists that folder with an empty typed name.
        {"/docs/", std::nullopt, "Matches: Report.txt, other, report-2.txt"},
        // The common part of one non-ASCII letter is not longer than what was typed.
        {"/fr/\xC3\xA9", std::nullopt, "Matches: \xC3\x89" "cole, \xC3\x89t\xC3\xA9"},
        // The cut keeps whole characters: 文件 agree, then a and b differ.
        {"/cjk/\xE6\x96\x87", "/cjk/\xE6\x96\x87\xE4\xBB\xB6",
         "Matches: \xE6\x96\x87\xE4\xBB\xB6" "a, \xE6\x96\x87\xE4\xBB\xB6" "b"},
        {"/case/a", "/case/ALPHA", "Matches: ALPHA1, alpha2"},
        {"/home/zzz", std::nullopt, std::nullopt},
        // A folder that cannot be listed, and a bare name with no folder: nothing.
        {"/locked/a", std::nullopt, std::nullopt},
        {"notes", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const Completion got = complete_path(c.input, fake_folders(folders, nullptr));
        EXPECT_EQ(got.input, c.input_after) << c.input;
        EXPECT_EQ(got.status, c.status) << c.input;
    }
}

TEST(PathCompletion, ABareNameListsNothing) {
    std::vector<std::string> asked;
    (void)complete_path("notes", fake_folders({}, &asked));
    EXPECT_TRUE(asked.empty());
}

TEST(CommonCompletionPart, NonAsciiLettersCompareExactly) {
    // É and é differ: only ASCII letters are compared without case.
    EXPECT_EQ(common_completion_part({"\xC3\x89" "a", "\xC3\xA9" "a"}), "");
    EXPECT_EQ(common_completion_part({"Ab", "aB", "AB"}), "Ab");
    EXPECT_EQ(common_completion_part({"only"}), "only");
}

TEST(ListFolderEntries, MarksFoldersThroughLinksAndFailsOnFilesAndMissingFolders) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "root" / "sub");
    testing::write_file(dir / "root" / "file.txt", "x");
    std::filesystem::create_directory_symlink(dir / "root" / "sub", dir / "root" / "link");
    auto listing = list_folder_entries(dir / "root");
    ASSERT_TRUE(listing.has_value());
    std::map<std::string, bool> seen;
    for (const FolderEntry& e : *listing) seen[e.name] = e.is_folder;
    EXPECT_EQ(seen, (std::map<std::string, bool>{{"file.txt", false}, {"link", true}, {"sub", true}}));
    EXPECT_FALSE(list_folder_entries(dir / "root" / "file.txt").has_value());
    EXPECT_FALSE(list_folder_entries(dir / "missing").has_value());
}

TEST(PathCompletion, CompletesAgainstTheRealFileSystem) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "vaults" / "Work");
    const std::string typed = (dir / "vaults" / "w").string();
    const Completion got = complete_path(typed);
    EXPECT_EQ(got.input, (dir / "vaults" / "Work").string() + "/");
}

}  // namespace
}  // namespace pelmarin::tui
