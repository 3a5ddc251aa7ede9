/*
 * Tests how the list of watched folders is built and how a file is matched against it, from path
 * containment and the extension filter to the entry that queues a file and the folders kept out of
 * import. The matching tests run on spelled paths alone. The build_watch_list tests lay out real
 * folders in a ScratchDir, because their results depend on what is on disk. Errors are compared by
 * their full text, so rewording a message breaks these tests.
 */
#include "agent/watcher/watch_list.hpp"

#include <gtest/gtest.h>

#include "config/excluded_folders.hpp"
#include "platform/path_contains.hpp"
#include "support/scratch_dir.hpp"

namespace pelmarin {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

TEST(PathContains, ComparesWholeComponents) {
    struct Case {
        fs::path folder, path;
        bool inside;
    };
    // A plain prefix test would put /notes2/a.md inside /notes, since the first six characters
    // agree; compared by components, notes and notes2 differ. A trailing slash changes nothing, a
    // folder contains itself, and case counts.
    const std::vector<Case> cases = {
        {"/notes", "/notes/a.md", true},   {"/notes", "/notes2/a.md", false}, {"/notes/", "/notes/x/a.md", true},
        {"/notes", "/notes", true},        {"/notes/deep", "/notes/a.md", false}, {"/", "/x", true},
        {"/Notes", "/notes/a.md", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::path_contains(c.folder, c.path), c.inside) << c.folder << " " << c.path;
}

WatchConfig entry_with(std::optional<StringList> extensions) {
    WatchConfig entry;
    entry.path = "/in";
    entry.extensions = std::move(extensions);
    return entry;
}

TEST(ExtensionFilter, DottedValuesMatchWithoutRegardToCase) {
    const StringList md{StringList::Many{{".md"}}};
    struct Case {
        std::optional<StringList> list;
        fs::path file;
        bool passes;
    };
    // No list lets any file through. The dot is part of an extension, so "md" matches nothing in
    // a.md, and draft. has the extension ".". A name that starts with its sole dot, like .md, has
    // no extension. The last name ends in .md but holds the byte FF, which is not UTF-8, and is
    // refused.
    const std::vector<Case> cases = {
        {std::nullopt, "/in/anything", true},
        {md, "/in/b.MD", true},
        {md, "/in/a.txt", false},
        {md, "/in/md", false},
        {md, "/in/.md", false},
        {md, "/in/x.tar.md", true},
        {StringList{StringList::One{"md"}}, "/in/a.md", false},
        {StringList{StringList::One{".TXT"}}, "/in/a.txt", true},
        {StringList{StringList::Many{{"."}}}, "/in/draft.", true},
        {md, "/in/bad\xFF.md", false},
    };
    for (const auto& c : cases) EXPECT_EQ(passes_extension_filter(entry_with(c.list), c.file), c.passes) << c.file;
}

TEST(WatchList, GivenPathsMustBeFoldersAndGetDefaults) {
    ScratchDir dir;
    fs::create_directories(dir / "a");
    testing::write_file(dir / "file", "x");
    AppConfig config;

    auto ok = build_watch_list(config, std::vector<fs::path>{dir / "a"});
    ASSERT_TRUE(ok.ok());
    ASSERT_EQ(ok->size(), 1u);
    EXPECT_EQ((*ok)[0].path, dir / "a");
    EXPECT_EQ((*ok)[0].debounce_secs, 2u);
    EXPECT_FALSE((*ok)[0].extensions || (*ok)[0].target || (*ok)[0].template_name);

    // The bad path stands between a good one and another missing one: a single bad path fails the
    // whole list, and the error names the first in the given order.
    for (const fs::path bad : {dir / "missing", dir / "file"}) {
        auto failed = build_watch_list(config, std::vector<fs::path>{dir / "a", bad, dir / "also-missing"});
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().full_message(), "watch path is not a directory: " + bad.string());
    }
}

TEST(WatchList, ConfiguredEntriesMustExistAndSomeMustBeGiven) {
    ScratchDir dir;
    fs::create_directories(dir / "a");
    testing::write_file(dir / "file", "x");
    AppConfig config;
    const std::string none =
        "no watch paths configured. Add [[watch]] sections to config.toml or use `pelmarin watch --path <dir>`";
    // With nothing in config.watch, an absent list and an empty one end in the same error.
    EXPECT_EQ(build_watch_list(config, std::nullopt).error().full_message(), none);
    EXPECT_EQ(build_watch_list(config, std::vector<fs::path>{}).error().full_message(), none);

    config.watch.push_back(WatchConfig{dir / "a", "t", 5, std::nullopt, std::nullopt});
    config.watch.push_back(WatchConfig{dir / "file", std::nullopt, 2, std::nullopt, std::nullopt});
    EXPECT_EQ(build_watch_list(config, std::nullopt).error().full_message(),
              "watch path does not exist: " + (dir / "file").string());
    config.watch.pop_back();
    auto ok = build_watch_list(config, std::nullopt);
    ASSERT_TRUE(ok.ok());
    // Whole entries are compared, so the target "t" and the debounce of 5 must come through
    // unchanged, without the defaults that given paths get.
    EXPECT_EQ(*ok, config.watch);
}

TEST(WatchList, RelativePathsBecomeAbsolute) {
    ScratchDir dir;
    fs::create_directories(dir / "a");
    // The current folder belongs to the whole process, so it is put back before the first ASSERT,
    // which would leave the test on failure.
    const auto previous = fs::current_path();
    fs::current_path(dir.path());
    auto list = build_watch_list(AppConfig{}, std::vector<fs::path>{"a"});
    fs::current_path(previous);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ((*list)[0].path, dir / "a");
}

TEST(WatchList, TheFirstContainingEntryQueuesTheFile) {
    std::vector<WatchConfig> list(3);
    list[0].path = "/in";
    list[1].path = "/in/deep";
    list[2].path = "/other";
    // Addresses are compared because the result refers into the list. Order decides, not depth:
    // /in comes before /in/deep and takes the file. A file below no entry falls to the first one.
    EXPECT_EQ(&entry_for_file(list, "/in/deep/x.md"), &list[0]);
    EXPECT_EQ(&entry_for_file(list, "/other/x.md"), &list[2]);
    EXPECT_EQ(&entry_for_file(list, "/elsewhere/x.md"), &list[0]);
}

TEST(ImportExcludedFolders, ActiveAbsoluteRootsAndTheAppDataFolder) {
    AppConfig config;
    config.app_data_dir = "/data/pelmarin";
    config.targets.push_back(Target{"a", "A", "/vault/a", std::nullopt, std::nullopt, "active"});
    config.targets.push_back(Target{"b", "B", "/vault/b/", std::nullopt, std::nullopt, "archived"});
    config.targets.push_back(Target{"c", "C", "", std::nullopt, std::nullopt, "active"});
    config.targets.push_back(Target{"d", "D", "rel/d", std::nullopt, std::nullopt, "active"});
    // Of the four targets just "a" counts: "b" is archived, "c" has an empty root and "d" a
    // relative one. The app-data folder follows the targets.
    EXPECT_EQ(import_excluded_folders(config), (std::vector<fs::path>{"/vault/a", "/data/pelmarin"}));
}

}  // namespace
}  // namespace pelmarin
