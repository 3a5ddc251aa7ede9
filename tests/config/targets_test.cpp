/*
 * Checks lookups and edits of a configuration's target list, and the test of whether a target
 * folder can be written. The order of the list carries meaning, since the first entry is the
 * default and an earlier entry hides a later one with the same id or name, so edits are judged by
 * the whole list in order. Lookups and edits work on configurations in memory. The folder tests
 * need a real file system and get a fresh folder each from the TempDir fixture.
 */
#include "config/targets.hpp"

#include <fstream>
#include <functional>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/uuid.hpp"
#include "support/unprivileged_run.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;

// Expected texts used by several rows. They are compared as whole messages, so added context would
// also make a row fail.
const char* const kBadChars = "target name may only contain letters, numbers, '-' and '_'";
const char* const kEmpty = "target name cannot be empty";

// Takes id and name separately so that a test can tell which of the two a lookup used. The root
// path follows the id.
Target make(const std::string& id, const std::string& name, const std::string& status = "active") {
    Target t;
    t.target_id = id;
    t.name = name;
    t.root_path = "/vaults/" + id;
    t.status = status;
    return t;
}
Target active(const std::string& id) { return make(id, id); }
Target archived(const std::string& id) { return make(id, id, "archived"); }

// The same target under a new id and name, as renaming leaves it.
Target renamed(Target t, const std::string& to) {
    // The root path is left alone: renaming "a" to "c" keeps "/vaults/a", because the folder does
    // not move with the name.
    t.target_id = t.name = to;
    return t;
}

// "id|name|status|root" per entry, so that a failing comparison shows readable lists.
std::vector<std::string> describe(const std::vector<Target>& targets) {
    std::vector<std::string> out;
    for (const Target& t : targets) {
        std::string line = t.target_id + "|" + t.name + "|" + t.status + "|" + t.root_path.string();
        // The optional fields are added only when set, so an edit that sets or loses one also
        // changes the text being compared.
        if (t.default_subfolder) line += "|sub=" + *t.default_subfolder;
        if (t.obsidian_vault) line += "|vault=" + *t.obsidian_vault;
        out.push_back(line);
    }
    return out;
}

AppConfig with_targets(std::vector<Target> targets) {
    AppConfig c;
    c.app_data_dir = "/data";
    c.targets = std::move(targets);
    return c;
}

// Blanks at both ends are removed before the name is checked, so "   " is reported as empty and
// not as holding bad characters. This includes the no-break space (C2 A0) and the ideographic
// space (E3 80 80). A blank inside, as in "my docs", is refused, and so are non-ASCII letters.
TEST(ValidateTargetName, Table) {
    const struct {
        std::string in;
        std::string out_or_error;
        bool ok;
    } cases[] = {
        {"  docs  ", "docs", true},
        {"\xC2\xA0Work_2-b\xE3\x80\x80", "Work_2-b", true},
        {"my docs", kBadChars, false},
        {"v1.2", kBadChars, false},
        {"caf\xC3\xA9", kBadChars, false},
        {"a/b", kBadChars, false},
        {"   ", kEmpty, false},
        {"", kEmpty, false},
        {"\t\n", kEmpty, false},
    };
    for (const auto& c : cases) {
        auto r = validate_target_name(c.in);
        // Must be fatal, because the next statement reads either the value or the error depending
        // on this outcome.
        ASSERT_EQ(r.ok(), c.ok) << c.in;
        EXPECT_EQ(r.ok() ? r.value() : r.error().full_message(), c.out_or_error) << c.in;
    }
}

// Comparing the whole Target also shows that the optional fields are left unset.
TEST(NewTarget, ActiveWithIdEqualToName) {
    EXPECT_EQ(new_target("docs", "/vaults/docs"), active("docs"));
}

using Lookup = std::function<Result<Target>(const AppConfig&)>;

// Lookup compares the exact text with the id and the name of an entry, without trimming or
// ignoring case. The first entry that fits decides, even if it is archived. Looking up "old" gives
// a message about 'notes', because the message uses the entry's name and not the text asked for. A
// status of "Active" is refused like an archived one, since only the exact text "active" counts.
TEST(TargetLookups, FirstEntryWithEqualIdOrNameDecides) {
    // An archived "notes" ahead of an active one hides it.
    const AppConfig config = with_targets(
        {make("main", "Main"), make("old", "notes", "archived"), make("notes", "notes"), active("work")});
    const struct {
        const char* what;
        // Receives the shared configuration. Rows that need another list ignore the parameter and
        // build their own.
        Lookup lookup;
        std::string id_or_error;
        bool ok;
    } cases[] = {
        {"by id", [](auto& c) { return active_target(c, "main"); }, "main", true},
        {"by name", [](auto& c) { return active_target(c, "Main"); }, "main", true},
        {"case counts", [](auto& c) { return active_target(c, "MAIN"); }, "target not configured: MAIN", false},
        {"not trimmed", [](auto& c) { return active_target(c, "main "); }, "target not configured: main ", false},
        {"archived first", [](auto& c) { return active_target(c, "notes"); },
         "Target 'notes' is archived and cannot be used.", false},
        {"message names the entry", [](auto& c) { return active_target(c, "old"); },
         "Target 'notes' is archived and cannot be used.", false},
        {"find ignores status", [](auto& c) { return find_target(c, "notes"); }, "old", true},
        {"find unknown", [](auto& c) { return find_target(c, "x"); }, "target not configured: x", false},
        {"default", [](auto& c) { return default_target(c); }, "main", true},
        {"default of empty", [](auto&) { return default_target(with_targets({})); }, "no import target configured",
         false},
        {"default archived", [](auto&) { return default_target(with_targets({archived("a"), active("b")})); },
         "Target 'a' is archived and cannot be used.", false},
        {"other status", [](auto&) { return active_target(with_targets({make("a", "a", "Active")}), "a"); },
         "Target 'a' is archived and cannot be used.", false},
    };
    for (const auto& c : cases) {
        auto r = c.lookup(config);
        ASSERT_EQ(r.ok(), c.ok) << c.what;
        EXPECT_EQ(r.ok() ? r->target_id : r.error().full_message(), c.id_or_error) << c.what;
    }
}

using Edit = std::function<Result<Target>(AppConfig&)>;

// Adding and renaming refuse a name that an active target already has as its id or name, while an
// archived namesake does not stand in the way. Renaming looks for such a conflict before it looks
// up the target, so an unknown "nothing" renamed to "b" reports the conflict. Renaming a target to
// its own name succeeds and changes nothing.
TEST(TargetEdits, ResultsAndListsAfterwards) {
    const struct {
        const char* what;
        // For set_default_target the order is the result: making "c" the default of a, b, c gives
        // c, a, b, with the others keeping their order. replace_default_target overwrites the
        // first entry, or adds one to an empty list, and accepts a name that another target
        // already has.
        std::vector<Target> before;
        // Gets the configuration by non-const reference, because the edit changes it in place.
        Edit edit;
        std::string id_or_error;
        bool ok;
        std::vector<Target> after;  // on failure the list must equal `before`
    } cases[] = {
        {"add after archived namesake", {archived("x")}, [](auto& c) { return add_target(c, " x ", "/vaults/x"); }, "x",
         true, {archived("x"), make("x", "x")}},
        {"add active duplicate", {active("x")}, [](auto& c) { return add_target(c, "x", "/v/x"); },
         "target already configured: x", false, {}},
        {"add duplicate of a name", {make("a", "Alpha")}, [](auto& c) { return add_target(c, "Alpha", "/v"); },
         "target already configured: Alpha", false, {}},
        {"add bad name", {}, [](auto& c) { return add_target(c, "my docs", "/v"); }, kBadChars, false, {}},
        {"archive", {active("a"), active("b")}, [](auto& c) { return archive_target(c, "b"); }, "b", true,
         {active("a"), archived("b")}},
        {"archive archived", {archived("a")}, [](auto& c) { return archive_target(c, "a"); },
         "Target 'a' is archived and cannot be used.", false, {}},
        {"archive unknown", {active("a")}, [](auto& c) { return archive_target(c, "z"); },
         "target not configured: z", false, {}},
        {"rename", {active("a"), active("b")}, [](auto& c) { return rename_target(c, "a", " c "); }, "c", true,
         {renamed(active("a"), "c"), active("b")}},
        {"rename by name", {make("a", "Alpha")}, [](auto& c) { return rename_target(c, "Alpha", "beta"); },
         "beta", true, {renamed(make("a", "Alpha"), "beta")}},
        {"rename to own name", {active("a"), active("b")}, [](auto& c) { return rename_target(c, "a", "a"); },
         "a", true, {active("a"), active("b")}},
        {"rename onto another", {make("a", "Alpha"), active("b")},
         [](auto& c) { return rename_target(c, "Alpha", "b"); }, "target already configured: b", false, {}},
        {"conflict before lookup", {active("b")}, [](auto& c) { return rename_target(c, "nothing", "b"); },
         "target already configured: b", false, {}},
        {"rename onto archived name", {archived("b"), active("a")},
         [](auto& c) { return rename_target(c, "a", "b"); }, "b", true, {archived("b"), renamed(active("a"), "b")}},
        {"rename archived", {archived("a")}, [](auto& c) { return rename_target(c, "a", "c"); },
         "Target 'a' is archived and cannot be used.", false, {}},
        {"rename unknown", {active("a")}, [](auto& c) { return rename_target(c, "z", "c"); },
         "target not configured: z", false, {}},
        {"rename to blanks", {active("a")}, [](auto& c) { return rename_target(c, "a", "  "); }, kEmpty, false, {}},
        {"set default", {active("a"), active("b"), active("c")},
         [](auto& c) { return set_default_target(c, "c"); }, "c", true, {active("c"), active("a"), active("b")}},
        {"set default of first", {active("a"), active("b"), active("c")},
         [](auto& c) { return set_default_target(c, "a"); }, "a", true, {active("a"), active("b"), active("c")}},
        {"set default archived", {active("a"), archived("b")}, [](auto& c) { return set_default_target(c, "b"); },
         "Target 'b' is archived and cannot be used.", false, {}},
        {"set default unknown", {active("a")}, [](auto& c) { return set_default_target(c, "z"); },
         "target not configured: z", false, {}},
        {"replace archived default", {archived("a"), active("b")},
         [](auto& c) { return replace_default_target(c, "n", "/vaults/n"); }, "n", true, {active("n"), active("b")}},
        {"replace in empty list", {}, [](auto& c) { return replace_default_target(c, "n", "/vaults/n"); }, "n", true,
         {active("n")}},
        {"replace compares nothing", {active("a"), active("b")},
         [](auto& c) { return replace_default_target(c, "b", "/vaults/b"); }, "b", true, {active("b"), active("b")}},
        {"replace bad name", {active("a")}, [](auto& c) { return replace_default_target(c, "a.b", "/v"); },
         kBadChars, false, {}},
    };
    for (const auto& c : cases) {
        // Each row works on its own configuration, so an edit cannot affect the rows after it.
        AppConfig config = with_targets(c.before);
        // Taken before the edit, as the state that a failed edit must leave behind.
        const AppConfig original = config;
        auto r = c.edit(config);
        ASSERT_EQ(r.ok(), c.ok) << c.what << ": " << (r.ok() ? r->target_id : r.error().full_message());
        if (r.ok()) {
            EXPECT_EQ(r->target_id, c.id_or_error) << c.what;
            EXPECT_EQ(describe(config.targets), describe(c.after)) << c.what;
        } else {
            // The error must come without added context, so that the full message is just the
            // sentence in the table.
            EXPECT_TRUE(r.error().contexts().empty()) << c.what;
            EXPECT_EQ(r.error().full_message(), c.id_or_error) << c.what;
            EXPECT_EQ(describe(config.targets), describe(original.targets)) << c.what;
            // The lists were compared as readable text first. This also covers what describe
            // leaves out, such as app_data_dir.
            EXPECT_EQ(config, original) << c.what;
        }
    }
}

// A new target is appended, so it is compared with the last entry. Changing the returned object
// must not reach the configuration.
TEST(TargetEdits, ReturnedTargetIsACopyOfTheEntry) {
    AppConfig config = with_targets({active("a")});
    auto added = add_target(config, "b", "/somewhere/b");
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(*added, config.targets.back());
    EXPECT_EQ(added->root_path, fs::path("/somewhere/b"));
    added->name = "changed";
    EXPECT_EQ(config.targets.back().name, "b");
}

// A unique folder below the system's temporary folder, removed at the end of the test.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The random part keeps tests that run at the same time out of each other's folders.
        root_ = fs::temp_directory_path() / ("pelmarin-targets-" + platform::new_uuid_v4());
        fs::create_directories(root_);
    }
    void TearDown() override {
        // The overloads that take an error code do not throw for file system errors, so a failed
        // cleanup does not turn into a test failure.
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    // The names are sorted because a directory iterator returns them in no fixed order. Names with
    // a leading dot are included, so a forgotten probe file would be seen.
    std::vector<std::string> entries(const fs::path& dir) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path root_;
};

using EnsureTargetWritable = TempDir;

TEST_F(EnsureTargetWritable, CreatesMissingFoldersAndLeavesNoProbe) {
    // None of the three levels exists yet, so the call has to create the parents as well.
    const fs::path folder = root_ / "a" / "b" / "vault";
    ASSERT_TRUE(ensure_target_writable(folder).ok());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(entries(folder).empty());

    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the second call. That call must leave the existing note as the folder's only entry.
    std::ofstream(folder / "note.md") << "x";
    ASSERT_TRUE(ensure_target_writable(folder).ok());
    EXPECT_EQ(entries(folder), std::vector<std::string>{"note.md"});
}

TEST_F(EnsureTargetWritable, EmptyPathIsTheCurrentFolder) {
    const fs::path old = fs::current_path();
    fs::current_path(root_);
    auto r = ensure_target_writable(fs::path());
    // The current folder belongs to the whole process. It is restored before the assertion,
    // because a failing ASSERT_TRUE leaves the function at once and later tests would then run in
    // a folder that TearDown removes.
    fs::current_path(old);
    ASSERT_TRUE(r.ok()) << r.error().full_message();
    EXPECT_TRUE(entries(root_).empty());
}

TEST_F(EnsureTargetWritable, FileAtPathIsRefusedBeforeAnythingIsCreated) {
    const fs::path file = root_ / "vault";
    // A regular file already occupies the target's path. It must be refused and still be there
    // afterwards, with nothing created beside it.
    std::ofstream(file) << "content";
    auto r = ensure_target_writable(file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full_message(), "target path exists but is not a directory: " + file.string());
    EXPECT_EQ(entries(root_), std::vector<std::string>{"vault"});
    EXPECT_TRUE(fs::is_regular_file(file));
}

TEST_F(EnsureTargetWritable, FolderThatCannotBeCreated) {
    std::ofstream(root_ / "file") << "x";
    // The parent is a regular file, so no folder can be created below it, whatever rights the user
    // has.
    const fs::path folder = root_ / "file" / "vault";
    auto r = ensure_target_writable(folder);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().outermost_message(), "failed to create target directory " + folder.string());
    // The outer message says what was attempted, and the system's error has to remain in the chain
    // as its cause. The system's wording differs between platforms, so only the end of the full
    // message is compared.
    ASSERT_NE(r.error().find_cause(ErrorKind::Os), nullptr);
    EXPECT_THAT(r.error().full_message(), ::testing::EndsWith(")"));
}

TEST_F(EnsureTargetWritable, ProbeThatCannotBeWritten) {
    const fs::path folder = root_ / "locked";
    fs::create_directories(folder);
    // Replaces the folder's mode with read and execute for the owner: it can be entered and
    // listed, but no file can be created in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // Some users, such as root, are not bound by mode bits. Trying to create a file here shows
    // whether the mode has any effect in this run, on which the expected failure depends.
    PEL_NEEDS_ENFORCED_FILE_MODES(static_cast<bool>(std::ofstream(folder / "try")));
    auto r = ensure_target_writable(folder);
    ASSERT_FALSE(r.ok());
    // The probe's name ends in a random version 4 UUID, so only its form can be checked: the third
    // group starts with 4 and the fourth with 8, 9, a or b. The start of the path varies too, as
    // it lies in the temporary folder.
    EXPECT_THAT(r.error().outermost_message(),
                ::testing::MatchesRegex("failed to write target probe .*/locked/\\.pelmarin-write-test-"
                                        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    EXPECT_NE(r.error().find_cause(ErrorKind::Os), nullptr);
}

}  // namespace
}  // namespace pelmarin
