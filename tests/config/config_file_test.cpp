/*
 * Runs the configuration store against real folders: loading or creating config.toml, saving a
 * model into the folder its app_data_dir names, locked edits through ConfigEdit, and
 * settings-screen saves through ScreenConfigSaver. Results are checked as bytes on disk, folder
 * listings and error chains, so a test shows what was written as well as what was returned. A
 * model full of edge values is saved, reloaded and compared with what Python's tomllib reads.
 * Later tests run threads against one file to exercise the lock and the creation of the defaults.
 * Tests work in temporary folders, and two of them change the current folder for a while.
 */
#include "config/config_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/scratch_dir.hpp"
#include "support/temp_folder.hpp"
#include "support/unprivileged_run.hpp"

namespace pelmarin {
namespace {

using UniqueTempFolder = testing::TempFolder;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, line endings included. A file that cannot be opened
// gives an empty string, just like an empty file, so a test that must tell the two apart checks
// for existence separately.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes straight to the final name and closes the stream on return. Nothing is renamed into
// place, so a reader running at the same time can meet a partly written file.
void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The expected text holds a token where the folder belongs, because the temporary path differs
// between runs. The search starts again from the beginning after a replacement, so the loop ends
// as long as the folder's path does not contain the token.
std::string golden_default_text(const fs::path& folder) {
    std::string text = read_bytes(fs::path(PELMARIN_TEST_DATA_DIR) / "default_config.toml");
    EXPECT_FALSE(text.empty());
    const std::string token = "@APP_DATA_DIR@";
    for (size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), folder.string());
    return text;
}

// Sorted because directory_iterator promises no order; the expected lists in the tests must be in
// sorted order as well.
std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Ends inside [import], so text appended to it becomes further keys of that table. BadFiles uses
// this for the duplicate key and for the value of the wrong type.
const std::string kValidDoc = "app_data_dir = \"/d\"\ntargets = []\n[import]\nmax_file_size_mb = 1\n";

TEST(ConfigFile, MissingFolderGetsTheDefaultConfiguration) {
    UniqueTempFolder tmp;
    // Two levels are missing, so the parent has to be created along with the folder itself.
    const fs::path folder = tmp.path() / "missing" / "app";
    auto loaded = load_or_create_config(folder);
    ASSERT_TRUE(loaded.ok()) << loaded.error().full_message();
    EXPECT_EQ(read_bytes(folder / "config.toml"), golden_default_text(folder));
    // "vault" is only recorded; the lock file stays for the next writer.
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"config.toml", "config.toml.lock"}));

    const AppConfig defaults = default_app_config(folder);
    EXPECT_EQ(*loaded, defaults);
    // The file exists now, so this call reads it back. Equality with the defaults shows that the
    // written text carries the whole default model.
    auto again = load_or_create_config(folder);
    ASSERT_TRUE(again.ok()) << again.error().full_message();
    EXPECT_EQ(*again, defaults);

    EXPECT_EQ(defaults.targets.at(0).root_path, folder / "vault");
    EXPECT_EQ(defaults.import, (ImportConfig{512, true, std::nullopt, false}));
    EXPECT_EQ(defaults.agent, (AgentConfig{5, false}));
    ASSERT_EQ(defaults.templates.size(), 5u);
    EXPECT_EQ(defaults.templates[0].name, "inbox");
    ASSERT_EQ(defaults.routing_rules.size(), 4u);
    EXPECT_TRUE(defaults.routing.empty());
    EXPECT_TRUE(defaults.watch.empty());
}

// One file that must be refused. The context and the path together form the outermost message,
// while root is compared with the end of the full message, so the position lines in front of it
// need not be spelled out.
struct BadFile {
    const char* name;
    std::string bytes;
    const char* context;  // "failed to read " or "failed to parse "
    std::string root;     // the text below the context, or its last line for TOML errors
};

// GoogleTest finds this by argument-dependent lookup; without it, a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, FailWithThePathAndLeaveTheFileAlone) {
    const BadFile& c = GetParam();
    UniqueTempFolder tmp;
    const fs::path path = tmp.path() / "config.toml";
    write_bytes(path, c.bytes);
    auto loaded = load_or_create_config(tmp.path());
    ASSERT_FALSE(loaded.ok());
    const ErrorChain& e = loaded.error();
    EXPECT_EQ(e.outermost_message(), c.context + path.string());
    const std::string full = e.full_message();
    // Compares the last root.size() characters. The min keeps the start index from wrapping below
    // zero: with a message of 5 characters and a root of 20 it gives 5, so substr starts at 0 and
    // the comparison fails normally instead of throwing.
    EXPECT_EQ(full.substr(full.size() - std::min(full.size(), c.root.size())), c.root) << full;
    EXPECT_EQ(read_bytes(path), c.bytes);
    // The listing must not hold config.toml.lock either: creating the defaults leaves a lock file
    // behind, a load that fails on an existing file does not.
    EXPECT_EQ(folder_entries(tmp.path()), std::vector<std::string>{"config.toml"});
}

// The generator at the end puts BadFile::name into the test's name, so names must be unique and
// made of letters, digits or underscores. InvalidUtf8 carries the read context and not the parse
// one, because the encoding is checked as part of reading the text, before any TOML is parsed.
INSTANTIATE_TEST_SUITE_P(
    ConfigFile, BadFiles,
    ::testing::Values(
        BadFile{"SyntaxError", "app_data_dir = \n", "failed to parse ",
                "Error while parsing key-value pair: expected value, saw '\\n'"},
        BadFile{"DuplicateKey", kValidDoc + "max_file_size_mb = 2\n", "failed to parse ",
                "cannot redefine existing integer 'max_file_size_mb'"},
        BadFile{"WrongType", kValidDoc + "inject_frontmatter = \"yes\"\n", "failed to parse ",
                "invalid type: string \"yes\", expected a boolean"},
        BadFile{"MissingRequiredKey", "app_data_dir = \"/d\"\ntargets = []\n", "failed to parse ", "missing field `import`"},
        BadFile{"Empty", "", "failed to parse ", "missing field `app_data_dir`"},
        BadFile{"InvalidUtf8", "app_data_dir = \"/d\xff\"\ntargets = []\n[import]\nmax_file_size_mb = 1\n", "failed to read ",
                "stream did not contain valid UTF-8"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(ConfigFile, ParseFailureShowsPathAboveThePositionedMessage) {
    UniqueTempFolder tmp;
    write_bytes(tmp.path() / "config.toml", "app_data_dir = \"/d\"\ntargets = []\n[import]\nmax_file_size_mb = -1\n");
    auto loaded = load_or_create_config(tmp.path());
    ASSERT_FALSE(loaded.ok());
    // The parse error must be found by its kind below the context, so that code can recognise it
    // without matching the message text.
    EXPECT_NE(loaded.error().find_cause(ErrorKind::TomlParse), nullptr);
    EXPECT_EQ(loaded.error().full_message(),
              "failed to parse " + (tmp.path() / "config.toml").string() +
                  ": TOML parse error at line 4, column 20\n"
                  "  |\n"
                  "4 | max_file_size_mb = -1\n"
                  "  |                    ^^\n"
                  "invalid value: integer `-1`, expected u64");
}

TEST(ConfigFile, FolderInPlaceOfTheFileIsAReadFailure) {
    UniqueTempFolder tmp;
    const fs::path path = tmp.path() / "config.toml";
    fs::create_directory(path);
    auto loaded = load_or_create_config(tmp.path());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().full_message(), "failed to read " + path.string() + ": Is a directory (os error 21)");
    // The refused folder must stay what it was and stay empty, which shows that no default file
    // was put in its place or inside it.
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::is_empty(path));
}

TEST(ConfigFile, UnreadableFileIsNotReplaced) {
    UniqueTempFolder tmp;
    const fs::path path = tmp.path() / "config.toml";
    write_bytes(path, kValidDoc);
    fs::permissions(path, fs::perms::none);
    // The probe opens the file itself. If that works in spite of the empty mode, as it does for
    // root, the process is not bound by file modes and the failure expected below could not
    // happen.
    PEL_NEEDS_ENFORCED_FILE_MODES(std::ifstream(path).is_open());
    auto loaded = load_or_create_config(tmp.path());
    // Restored before the assertions, since a failed ASSERT returns at once and the final
    // read_bytes needs access.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().full_message(), "failed to read " + path.string() + ": Permission denied (os error 13)");
    EXPECT_EQ(read_bytes(path), kValidDoc);
}

TEST(ConfigFile, UnreachableFolderIsNotTreatedAsMissing) {
    UniqueTempFolder tmp;
    const fs::path folder = tmp.path() / "locked";
    fs::create_directory(folder);
    write_bytes(folder / "config.toml", kValidDoc);
    // Without search permission on the folder, the lookup of config.toml is denied, which is a
    // different answer from "not there". Taking the two for the same would send the load down the
    // path that creates defaults, although a valid file exists.
    fs::permissions(folder, fs::perms::none);
    std::error_code probe;
    (void)fs::status(folder / "config.toml", probe);
    // Where modes are not enforced, the folder is opened again before the macro, so that it is not
    // left locked if the test ends there.
    if (!probe) fs::permissions(folder, fs::perms::owner_all);
    PEL_NEEDS_ENFORCED_FILE_MODES(!probe);
    auto loaded = load_or_create_config(folder);
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().outermost_message(), "failed to read " + (folder / "config.toml").string());
    EXPECT_EQ(read_bytes(folder / "config.toml"), kValidDoc);
}

TEST(ConfigFile, FolderThatCannotBeCreatedGivesTheSystemError) {
    UniqueTempFolder tmp;
    write_bytes(tmp.path() / "file", "x");
    // A regular file stands where a parent folder is needed, so creating app fails in the system.
    // That error is passed on without context, unlike read and parse failures, which put the path
    // of config.toml above the cause.
    auto loaded = load_or_create_config(tmp.path() / "file" / "app");
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().find_cause(ErrorKind::Os), nullptr);
    EXPECT_TRUE(loaded.error().contexts().empty());
    EXPECT_EQ(read_bytes(tmp.path() / "file"), "x");
}

// An empty app-data directory (an empty PELMARIN_APP_DATA_DIR) names the current folder:
// there is nothing to create, and the file is read and saved there.
TEST(ConfigFile, EmptyFolderIsTheCurrentFolder) {
    UniqueTempFolder tmp;
    const fs::path old = fs::current_path();
    fs::current_path(tmp.path());
    auto created = load_or_create_config(fs::path());
    auto again = load_or_create_config(fs::path());
    const std::string text = read_bytes(tmp.path() / "config.toml");
    // The current folder belongs to the whole process. It is put back before the first ASSERT,
    // because a failed one would return and leave the later tests running in a temporary folder
    // that is being removed.
    fs::current_path(old);

    // The folder is written into the new file as an absolute path: read from another folder, the
    // same file must still name this one.
    ASSERT_TRUE(created.ok()) << created.error().full_message();
    EXPECT_EQ(*created, default_app_config(tmp.path()));
    EXPECT_EQ(created->targets.at(0).root_path, tmp.path() / "vault");
    // rfind with position 0 is a test for a prefix: it can match at index 0 or nowhere, so the
    // rest of the text does not matter.
    EXPECT_EQ(text.rfind("app_data_dir = \"" + tmp.path().string() + "\"\n\n[[targets]]\n", 0), 0u) << text;
    ASSERT_TRUE(again.ok()) << again.error().full_message();
    EXPECT_EQ(*again, *created);
}

// Every kind of value, optional keys present and absent, text that needs each quoting form.
AppConfig rich_config(const fs::path& folder) {
    AppConfig c = default_app_config(folder);
    c.targets.push_back(Target{"t2", "Second \"quoted\"", "C:\\Vaults\\Two", "in box", "Vault 2", "archived"});
    c.import.language = "zh-CN";
    c.import.auto_open_obsidian = true;
    // The largest signed 64-bit value, which is also the top of the range a TOML integer has to
    // support, although it is given here as unsigned.
    c.agent = AgentConfig{9223372036854775807ULL, true};
    c.routing.push_back(RoutingRule{{".MD", "txt"}, "t2"});
    c.routing.push_back(RoutingRule{{}, "default"});
    TemplateConfig t{"rich", "inbox", "notes/{{date}}", {"it's", "a\\b", "line\nbreak"}, {}};
    // The values sit at the edges of what the text must carry. The int is the lowest 64-bit value,
    // written as a subtraction because its positive counterpart does not fit the type. The whole
    // 3.0 must come back as a float, not an integer. An offset of -450 minutes is -07:30. The
    // fractions of a second are whole microseconds, since the comparison with Python goes no finer
    // than that.
    t.frontmatter = TomlTable{
        {"text", TomlValue("multi\nline 'both' \"quotes\"")},
        {"int", TomlValue(int64_t{-9223372036854775807LL - 1})},
        {"float", TomlValue(0.1)},
        {"big", TomlValue(1e300)},
        {"whole", TomlValue(3.0)},
        {"neg_zero", TomlValue(-0.0)},
        {"inf", TomlValue(std::numeric_limits<double>::infinity())},
        {"nan", TomlValue(std::nan(""))},
        {"flag", TomlValue(true)},
        {"odt", TomlValue(TomlDateTime{TomlDate{1979, 5, 27}, TomlTime{7, 32, 0, 123456000}, -450})},
        {"utc", TomlValue(TomlDateTime{TomlDate{2024, 2, 29}, TomlTime{23, 59, 59, 0}, 0})},
        {"ldt", TomlValue(TomlDateTime{TomlDate{1979, 5, 27}, TomlTime{7, 32, 0, 0}, std::nullopt})},
        {"ld", TomlValue(TomlDateTime{TomlDate{1979, 5, 27}, std::nullopt, std::nullopt})},
        {"lt", TomlValue(TomlDateTime{std::nullopt, TomlTime{0, 0, 1, 500000000}, std::nullopt})},
        {"list", TomlValue(TomlArray{TomlValue(1), TomlValue("two"), TomlValue(TomlArray{}),
                                     TomlValue(TomlTable{{"k", TomlValue("v")}})})},
        {"one", TomlValue(TomlArray{TomlValue("only")})},
        {"key with space", TomlValue("x")},
        {"nested", TomlValue(TomlTable{{"inner", TomlValue(TomlTable{{"deep", TomlValue(int64_t{1})}})},
                                       {"\xc3\xa9t\xc3\xa9", TomlValue("summer")},
                                       {"empty", TomlValue(TomlTable{})}})},
    };
    // The defaults hold five templates, so this one lands at index 5, where the round-trip test
    // looks for it.
    c.templates.push_back(t);
    // One and Many must stay distinct in the file: a single "md" is a bare string, while a list
    // holding just "pdf" is still an array. In the same way an empty Many differs from having no
    // extension at all, and the size of 0 is a value to be written, unlike the nullopt entries in
    // the next rules.
    c.routing_rules.push_back(RoutingRuleV2{StringList{StringList::One{"md"}}, "C:\\in\\**", "draft", 0,
                                            9223372036854775807ULL, "rich", "t2"});
    c.routing_rules.push_back(RoutingRuleV2{StringList{StringList::Many{{"pdf"}}}, std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt, "inbox", std::nullopt});
    c.routing_rules.push_back(RoutingRuleV2{StringList{StringList::Many{}}, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt, "inbox", std::nullopt});
    c.routing_rules.push_back(RoutingRuleV2{std::nullopt, std::nullopt, "x", std::nullopt, 5, "inbox", std::nullopt});
    c.watch.push_back(WatchConfig{"/watch/\xe6\x96\x87", "t2", 0, StringList{StringList::One{".md"}}, "rich"});
    c.watch.push_back(WatchConfig{"C:\\watch", std::nullopt, 2, StringList{StringList::Many{{".md", ".TXT"}}}, std::nullopt});
    return c;
}

// A configuration that cannot be serialized is equal to nothing, itself included. The ok checks
// also have to come before the results are dereferenced.
bool same_config(const AppConfig& a, const AppConfig& b) {
    // NaN never equals itself; compare the texts instead, which hold every other value exactly.
    auto ta = serialize_app_config(a), tb = serialize_app_config(b);
    return ta.ok() && tb.ok() && *ta == *tb;
}

// A save, a load and a second save must end in the same bytes, so loading a file and saving it
// unchanged does not rewrite its text.
TEST(ConfigFile, SaveLoadSaveGivesTheSameBytes) {
    UniqueTempFolder tmp;
    const AppConfig original = rich_config(tmp.path());
    ASSERT_TRUE(save_config(original).ok());
    const std::string first = read_bytes(tmp.path() / "config.toml");

    auto loaded = load_or_create_config(tmp.path());
    ASSERT_TRUE(loaded.ok()) << loaded.error().full_message();
    EXPECT_TRUE(same_config(*loaded, original));
    // same_config compares two texts, so a value the writer dropped would be missing from both and
    // go unnoticed. These comparisons hold the loaded members against the original model instead.
    EXPECT_EQ(loaded->targets, original.targets);
    EXPECT_EQ(loaded->routing_rules, original.routing_rules);
    EXPECT_EQ(loaded->watch, original.watch);
    EXPECT_EQ(loaded->templates.at(5).frontmatter.at("odt"), original.templates.at(5).frontmatter.at("odt"));
    // Neither value can be checked with ==: NaN differs from itself, and -0.0 equals 0.0, so a
    // lost sign would pass.
    EXPECT_TRUE(std::isnan(std::get<double>(loaded->templates.at(5).frontmatter.at("nan").value)));
    EXPECT_TRUE(std::signbit(std::get<double>(loaded->templates.at(5).frontmatter.at("neg_zero").value)));

    ASSERT_TRUE(save_config(*loaded).ok());
    EXPECT_EQ(read_bytes(tmp.path() / "config.toml"), first);
    EXPECT_EQ(folder_entries(tmp.path()), std::vector<std::string>{"config.toml"});  // no temporary file left
}

TEST(ConfigFile, UnknownKeysAreDroppedOnSave) {
    UniqueTempFolder tmp;
    const std::string dir = tmp.path().string();
    // Language with a capital L is unknown as well, because key names are case-sensitive; the
    // saved file therefore has no language at all.
    write_bytes(tmp.path() / "config.toml", "app_data_dir = \"" + dir + "\"\nextra = 1\ntargets = []\n"
                                            "[import]\nmax_file_size_mb = 1\nLanguage = \"zh-CN\"\n[unknown]\nx = 2\n");
    auto loaded = load_or_create_config(tmp.path());
    ASSERT_TRUE(loaded.ok()) << loaded.error().full_message();
    ASSERT_TRUE(save_config(*loaded).ok());
    // Keys missing from the input are written with the values they took on loading. The poll
    // interval becomes 0, not the 5 of a newly created configuration, so absent keys do not fall
    // back on default_app_config. The empty targets list is written out, while the other empty
    // lists are left out.
    EXPECT_EQ(read_bytes(tmp.path() / "config.toml"),
              "app_data_dir = \"" + dir + "\"\ntargets = []\n\n[import]\nmax_file_size_mb = 1\n"
              "inject_frontmatter = true\nauto_open_obsidian = false\n\n[agent]\npoll_interval_secs = 0\n"
              "watch_in_service = false\n");
}

// A load is told its folder, but save_config goes by the app_data_dir inside the model, and the
// two may differ. The file that was read then keeps its bytes, and the new text goes to
// other/nested, which the save has to create first.
TEST(ConfigFile, ReadFromTheGivenFolderSavedIntoItsOwnAppDataDir) {
    UniqueTempFolder tmp;
    const fs::path given = tmp.path() / "given";
    const fs::path other = tmp.path() / "other" / "nested";
    fs::create_directories(given);
    const std::string text = "app_data_dir = \"" + other.string() + "\"\ntargets = []\n[import]\nmax_file_size_mb = 1\n";
    write_bytes(given / "config.toml", text);

    auto loaded = load_or_create_config(given);
    ASSERT_TRUE(loaded.ok()) << loaded.error().full_message();
    EXPECT_EQ(loaded->app_data_dir, other);
    ASSERT_TRUE(save_config(*loaded).ok());
    EXPECT_EQ(read_bytes(given / "config.toml"), text);
    EXPECT_EQ(read_bytes(other / "config.toml"), *serialize_app_config(*loaded));
}

TEST(ConfigFile, SaveFailures) {
    UniqueTempFolder tmp;
    // app_data_dir cannot be created: the system's error with no context.
    write_bytes(tmp.path() / "file", "x");
    AppConfig c = default_app_config(tmp.path() / "file" / "app");
    auto saved = save_config(c);
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().contexts().empty());
    EXPECT_NE(saved.error().find_cause(ErrorKind::Os), nullptr);

    // The file cannot be replaced.
    const fs::path blocked = tmp.path() / "blocked";
    // A folder with something inside stands at the file's name, so no file can be moved over it.
    // Here the context does name the path, and the listing afterwards shows that nothing else was
    // left beside it.
    fs::create_directories(blocked / "config.toml" / "inside");
    c = default_app_config(blocked);
    saved = save_config(c);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().outermost_message(), "failed to write " + (blocked / "config.toml").string());
    EXPECT_NE(saved.error().find_cause(ErrorKind::Os), nullptr);
    EXPECT_EQ(folder_entries(blocked), std::vector<std::string>{"config.toml"});

    // A path that cannot be written leaves the old file as it was.
    const fs::path kept = tmp.path() / "kept";
    c = default_app_config(kept);
    ASSERT_TRUE(save_config(c).ok());
    const std::string before = read_bytes(kept / "config.toml");
    // The byte 0xff never occurs in UTF-8, so this path has no form as TOML text. The error stands
    // alone, with no context above it, and the old bytes must survive because the text cannot be
    // completed.
    c.targets[0].root_path = std::string("/bad\xff");
    saved = save_config(c);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().full_message(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(read_bytes(kept / "config.toml"), before);
}

TEST(ConfigFile, SaveKeepsPermissionsAndSymbolicLinks) {
    UniqueTempFolder tmp;
    const fs::path real_folder = tmp.path() / "real";
    fs::create_directories(real_folder);
    AppConfig c = default_app_config(tmp.path());
    // This is not a valid configuration, and it need not be: save_config replaces the content
    // without depending on what it says.
    write_bytes(real_folder / "config.toml", "old");
    fs::permissions(real_folder / "config.toml", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(real_folder / "config.toml", tmp.path() / "config.toml");

    ASSERT_TRUE(save_config(c).ok());
    // The new text has to go to the file behind the link. Replacing the name itself would turn the
    // link into a regular file and leave "old" in the real folder. The narrow mode must carry over
    // too, since a newly made file could otherwise end up readable by others.
    EXPECT_TRUE(fs::is_symlink(tmp.path() / "config.toml"));
    EXPECT_EQ(read_bytes(real_folder / "config.toml"), *serialize_app_config(c));
    EXPECT_EQ(fs::status(real_folder / "config.toml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(folder_entries(real_folder), std::vector<std::string>{"config.toml"});
}

// The model as data, in the shape the file holds it; date-times and floats tagged so that
// another reader's values can be compared exactly.
nlohmann::json value_json(const TomlValue& v) {
    // bool, int64_t and double have overloads of their own: they convert into one another, so a
    // missing one could let a value slip into another type without a compile error.
    struct Visitor {
        nlohmann::json operator()(const std::string& s) const { return s; }
        nlohmann::json operator()(int64_t i) const { return i; }
        nlohmann::json operator()(double d) const {
            // JSON has no NaN or infinity, so floats travel as tagged strings. The tag also keeps
            // 3.0 apart from the integer 3: to_chars writes "3", and the script turns it into a
            // float again and compares Python's own spelling, "3.0", on both sides.
            return {{"$float", std::isnan(d) ? "nan" : std::isinf(d) ? (d < 0 ? "-inf" : "inf") : fmt_double(d)}};
        }
        nlohmann::json operator()(bool b) const { return b; }
        nlohmann::json operator()(const TomlDateTime& dt) const {
            nlohmann::json j = nlohmann::json::object();
            // Parts that are absent are left out, so a date alone, a time alone and a date-time
            // without offset give different objects, matching the separate types Python uses for
            // them.
            if (dt.date) j["date"] = {dt.date->year, dt.date->month, dt.date->day};
            // Cut to microseconds, the finest step of Python's datetime: 123456000 nanoseconds
            // become 123456.
            if (dt.time) j["time"] = {dt.time->hour, dt.time->minute, dt.time->second, dt.time->nanosecond / 1000};
            if (dt.offset_minutes) j["offset"] = *dt.offset_minutes;
            return {{"$datetime", j}};
        }
        nlohmann::json operator()(const TomlArray& a) const {
            nlohmann::json j = nlohmann::json::array();
            for (const auto& e : a) j.push_back(value_json(e));
            return j;
        }
        nlohmann::json operator()(const TomlTable& t) const {
            nlohmann::json j = nlohmann::json::object();
            for (const auto& [k, e] : t) j[k] = value_json(e);
            return j;
        }
        static std::string fmt_double(double d) {
            char buf[64];
            // Without a format or precision, to_chars gives the shortest text that reads back as
            // exactly the same double, so no digits are lost on the way to Python. It writes no
            // terminating zero, which is why the string's end comes from res.ptr. That shortest
            // form is well within 64 characters.
            auto res = std::to_chars(buf, buf + sizeof buf, d);
            return std::string(buf, res.ptr);
        }
    };
    return std::visit(Visitor{}, v.value);
}

// Gives a bare string for One and an array for Many, the same two shapes the TOML file uses, so a
// list of one text is not taken for a single text.
nlohmann::json string_list_json(const StringList& s) {
    if (const auto* one = std::get_if<StringList::One>(&s.value)) return one->text;
    return std::get<StringList::Many>(s.value).texts;
}

// Leaves the key out when there is no value. TOML has no null, so tomllib reports an absent key,
// and a null on this side would count as a difference.
template <class T>
void put(nlohmann::json& j, const char* key, const std::optional<T>& v) {
    if (v) j[key] = *v;
}

// Spells out the file's layout by hand, with the keys of the TOML text: template_name, for
// instance, goes under "template". A key newly added to the written file needs a line here as
// well, or the comparison with tomllib fails.
nlohmann::json config_json(const AppConfig& c) {
    nlohmann::json j;
    j["app_data_dir"] = c.app_data_dir.string();
    j["targets"] = nlohmann::json::array();
    for (const auto& t : c.targets) {
        nlohmann::json e{{"target_id", t.target_id}, {"name", t.name}, {"root_path", t.root_path.string()}, {"status", t.status}};
        put(e, "default_subfolder", t.default_subfolder);
        put(e, "obsidian_vault", t.obsidian_vault);
        j["targets"].push_back(e);
    }
    j["import"] = {{"max_file_size_mb", c.import.max_file_size_mb},
                   {"inject_frontmatter", c.import.inject_frontmatter},
                   {"auto_open_obsidian", c.import.auto_open_obsidian}};
    put(j["import"], "language", c.import.language);
    j["agent"] = {{"poll_interval_secs", c.agent.poll_interval_secs}, {"watch_in_service", c.agent.watch_in_service}};
    // Set to an array before the loop because a json value never assigned is null, and that would
    // not equal the [] which the script fills in for a list the file leaves out.
    j["routing"] = nlohmann::json::array();
    for (const auto& r : c.routing) j["routing"].push_back({{"extensions", r.extensions}, {"target", r.target}});
    j["templates"] = nlohmann::json::array();
    for (const auto& t : c.templates) {
        // Tags and frontmatter are set even when empty; for a template without them in the file,
        // the script adds the same empty values.
        nlohmann::json e{{"name", t.name}, {"tags", t.tags}, {"frontmatter", value_json(TomlValue(t.frontmatter))}};
        put(e, "base_template", t.base_template);
        put(e, "subfolder", t.subfolder);
        j["templates"].push_back(e);
    }
    j["routing_rules"] = nlohmann::json::array();
    for (const auto& r : c.routing_rules) {
        nlohmann::json e{{"template", r.template_name}};
        if (r.extension) e["extension"] = string_list_json(*r.extension);
        put(e, "source_folder", r.source_folder);
        put(e, "file_name_contains", r.file_name_contains);
        put(e, "file_size_kb_gt", r.file_size_kb_gt);
        put(e, "file_size_kb_lt", r.file_size_kb_lt);
        put(e, "target", r.target);
        j["routing_rules"].push_back(e);
    }
    j["watch"] = nlohmann::json::array();
    for (const auto& w : c.watch) {
        nlohmann::json e{{"path", w.path.string()}, {"debounce_secs", w.debounce_secs}};
        put(e, "target", w.target);
        if (w.extensions) e["extensions"] = string_list_json(*w.extensions);
        put(e, "template", w.template_name);
        j["watch"].push_back(e);
    }
    return j;
}

// Reads the TOML with Python's tomllib, fills in the keys whose absence means an empty
// list, and compares with the model's data.
const char* kCrossCheck = R"PY(
import datetime, json, math, sys, tomllib

def norm(v):
    if isinstance(v, bool) or isinstance(v, int) or isinstance(v, str):
        return v
    if isinstance(v, float):
        return {"$float": "nan" if math.isnan(v) else repr(v)}
    if isinstance(v, datetime.datetime):
        d = {"date": [v.year, v.month, v.day], "time": [v.hour, v.minute, v.second, v.microsecond]}
        if v.tzinfo is not None:
            d["offset"] = int(v.utcoffset().total_seconds() // 60)
        return {"$datetime": d}
    if isinstance(v, datetime.date):
        return {"$datetime": {"date": [v.year, v.month, v.day]}}
    if isinstance(v, datetime.time):
        return {"$datetime": {"time": [v.hour, v.minute, v.second, v.microsecond]}}
    if isinstance(v, list):
        return [norm(e) for e in v]
    return {k: norm(e) for k, e in v.items()}

def expected_norm(v):
    if isinstance(v, dict) and set(v) == {"$float"}:
        f = float(v["$float"])
        return {"$float": "nan" if math.isnan(f) else repr(f)}
    if isinstance(v, dict):
        return {k: expected_norm(e) for k, e in v.items()}
    if isinstance(v, list):
        return [expected_norm(e) for e in v]
    return v

with open(sys.argv[1], "rb") as f:
    got = norm(tomllib.load(f))
for key in ("routing", "templates", "routing_rules", "watch"):
    got.setdefault(key, [])
for t in got["templates"]:
    t.setdefault("tags", [])
    t.setdefault("frontmatter", {})
with open(sys.argv[2], encoding="utf-8") as f:
    want = expected_norm(json.load(f))
if got != want:
    print("tomllib read:", json.dumps(got, sort_keys=True, ensure_ascii=False))
    print("model holds: ", json.dumps(want, sort_keys=True, ensure_ascii=False))
    sys.exit(1)
)PY";

// The round trip cannot reveal a mistake that the writer and the loader share. An independent TOML
// reader can, as it knows nothing of this model.
TEST(ConfigFile, PythonTomllibReadsTheSameData) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    UniqueTempFolder tmp;
    for (const AppConfig& config : {rich_config(tmp.path()), default_app_config(tmp.path())}) {
        ASSERT_TRUE(save_config(config).ok());
        write_bytes(tmp.path() / "expected.json", config_json(config).dump());
        write_bytes(tmp.path() / "check.py", kCrossCheck);
        // The single quotes keep blanks in the paths from splitting them into several words for
        // the shell that std::system starts.
        const std::string command = "/usr/bin/python3 '" + (tmp.path() / "check.py").string() + "' '" +
                                    (tmp.path() / "config.toml").string() + "' '" +
                                    (tmp.path() / "expected.json").string() + "'";
        // The script ends with 1 after printing both sides if the data differ, and an uncaught
        // Python exception, such as one for text that is not valid TOML, gives a non-zero status
        // too. The saved file is shown with the failure.
        EXPECT_EQ(std::system(command.c_str()), 0) << read_bytes(tmp.path() / "config.toml");
    }
}

// Only a regular file, or a link to one, is read. Anything else fails without blocking (a FIFO
// has no writer) or reading for ever (/dev/zero), and nothing is written in its place: a dangling
// link (to a drive that is not mounted, say) must not be replaced by the defaults.
TEST(ConfigFile, EntriesThatAreNotRegularFilesAreNotReadOrReplaced) {
    // The factory gets the path config.toml is expected at and may also create neighbours beside
    // it. The last member is the system's error text that follows the path in the message.
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string root;
    };
    // The dangling link ends in the same system error as a file that is simply missing. That error
    // alone must therefore not lead to the defaults: an entry with the name exists, so the load
    // has to fail.
    const std::vector<Case> cases = {
        {"dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "unmounted" / "config.toml", p); },
         "No such file or directory (os error 2)"},
        {"fifo", [](const fs::path& p) { ASSERT_TRUE(testing::make_fifo(p)); }, "Invalid argument (os error 22)"},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "Invalid argument (os error 22)"},
        {"link to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
         "Invalid argument (os error 22)"},
        {"link to a folder", [](const fs::path& p) { fs::create_directory(p.parent_path() / "dir");
                                                     fs::create_directory_symlink(p.parent_path() / "dir", p); },
         "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        UniqueTempFolder tmp;
        const fs::path path = tmp.path() / "config.toml";
        // The ASSERT_TRUE in the FIFO case returns from its lambda, not from this test, so the
        // loop carries on here even if the FIFO could not be made.
        c.make(path);
        const auto before = folder_entries(tmp.path());
        // symlink_status looks at the entry itself. Following the link would report a dangling one
        // as not found, and a link replaced by a file of the target's type would look unchanged.
        const auto type_before = fs::symlink_status(path).type();

        auto loaded = load_or_create_config(tmp.path());
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_EQ(loaded.error().full_message(), "failed to read " + path.string() + ": " + c.root) << c.name;
        EXPECT_EQ(folder_entries(tmp.path()), before) << c.name;
        EXPECT_EQ(fs::symlink_status(path).type(), type_before) << c.name;

        // An edit has to be stopped at begin by the same entries, since a save after it would put
        // a file in their place.
        auto edit = ConfigEdit::begin(tmp.path());
        ASSERT_FALSE(edit.ok()) << c.name;
        EXPECT_EQ(edit.error().outermost_message(), "failed to read " + path.string()) << c.name;
        EXPECT_EQ(fs::symlink_status(path).type(), type_before) << c.name;
    }
}

TEST(ConfigFile, ARelativeFolderIsWrittenAsAnAbsolutePath) {
    UniqueTempFolder tmp;
    const fs::path old = fs::current_path();
    fs::current_path(tmp.path());
    // The folder does not exist yet, and its name carries a dot and a trailing slash. The path
    // recorded is absolute and without either of them, tmp/mydata, as the comparisons below are
    // made element by element.
    auto created = load_or_create_config("mydata/./");
    fs::current_path(old);
    ASSERT_TRUE(created.ok()) << created.error().full_message();
    EXPECT_EQ(created->app_data_dir, tmp.path() / "mydata");
    EXPECT_EQ(created->targets.at(0).root_path, tmp.path() / "mydata" / "vault");
    // Loaded by its absolute path with the old current folder back in place, so the recorded
    // folder is shown to hold wherever the file is read from.
    auto again = load_or_create_config(tmp.path() / "mydata");
    ASSERT_TRUE(again.ok()) << again.error().full_message();
    EXPECT_EQ(again->app_data_dir, tmp.path() / "mydata");
}

// Each edit reads the file as the one before it left it, so none is lost; the threads here stand
// for processes, as the lock binds two holders in one process too.
TEST(ConfigEdit, EditsMadeAtTheSameTimeAllLand) {
    UniqueTempFolder tmp;
    constexpr int kEditors = 16;
    std::vector<std::thread> editors;
    std::atomic<int> failures{0};
    for (int i = 0; i < kEditors; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run. The rest is captured by reference and stays alive, as the threads are joined before
        // the test ends.
        editors.emplace_back([&, i] {
            // The folder starts out empty, so creating the defaults is part of the contest as
            // well. An edit holds the lock from here on, which makes the next one read a file that
            // already has this one's target.
            auto edit = ConfigEdit::begin(tmp.path());
            // Failures are counted and checked after the joins: an ASSERT here would end just this
            // lambda, and the test itself would go on.
            if (!edit.ok()) { ++failures; return; }
            Target added;
            added.target_id = added.name = "t" + std::to_string(i);
            added.root_path = tmp.path() / added.name;
            edit->config().targets.push_back(added);
            if (!edit->save().ok()) ++failures;
        });
    }
    for (auto& editor : editors) editor.join();
    EXPECT_EQ(failures, 0);

    auto loaded = load_or_create_config(tmp.path());
    ASSERT_TRUE(loaded.ok()) << loaded.error().full_message();
    std::vector<std::string> names;
    for (const Target& t : loaded->targets) names.push_back(t.name);
    for (int i = 0; i < kEditors; ++i) {
        EXPECT_NE(std::find(names.begin(), names.end(), "t" + std::to_string(i)), names.end()) << i;
    }
    // Together with the names found above, the exact count shows that no target was added twice.
    EXPECT_EQ(names.size(), static_cast<size_t>(kEditors + 1));  // and the default target
}

// An editor saving as most do (the old file renamed to a backup, the new text written at the
// name, the backup removed) while commands start: a command that found no file in that instant
// must never put the defaults over the save that appeared meanwhile.
TEST(ConfigFile, AnEditorsSavesBesideStartingCommandsAreNeverReplacedByTheDefaults) {
    UniqueTempFolder tmp;
    const fs::path path = tmp.path() / "config.toml";
    const fs::path backup = tmp.path() / "config.toml~";
    // The golden text is a complete configuration, so a command that meets a finished save can
    // load it. The number at the end gives the saves different bytes, which tells the latest one
    // both from the defaults and from its predecessor.
    const std::string edited = golden_default_text(tmp.path()) + "\n# saved by the editor, save ";
    constexpr int kSaves = 300;
    write_bytes(path, edited + "0\n");

    std::atomic<bool> saving{true};
    std::vector<std::thread> commands;
    for (int i = 0; i < 2; ++i) {
        commands.emplace_back([&] {
            // A read that meets the new text half-written fails; only a replaced save counts here.
            while (saving) (void)load_or_create_config(tmp.path());
        });
    }
    int lost = 0;
    for (int save = 1; save <= kSaves; ++save) {
        // Looks at the previous save just before moving it away; in round 1 that is the text
        // numbered 0. Defaults written over it at any moment since would lack the numbered line
        // and be counted.
        if (read_bytes(path) != edited + std::to_string(save - 1) + "\n") ++lost;
        // From here until write_bytes creates the file again, the name does not exist. A command
        // that looks in this gap sees a folder with no configuration and sets out to create one.
        fs::rename(path, backup);
        write_bytes(path, edited + std::to_string(save) + "\n");
        fs::remove(backup);
    }
    // The commands are stopped and joined before the last check, because one still running could
    // replace the final save after it had been looked at.
    saving = false;
    for (auto& command : commands) command.join();
    if (read_bytes(path) != edited + std::to_string(kSaves) + "\n") ++lost;
    EXPECT_EQ(lost, 0);
}

// The settings screen's saves: each replaces the file with the whole working copy, but only the
// file the screen last read or wrote; the lock is waited for a limited time.
class ScreenSave : public ::testing::Test {
public:
    // Also called by hand between the cases of one test, to start again from the file as it then
    // is. The members are public because those cases reach the fixture through a ScreenSave
    // reference.
    void SetUp() override {
        auto loaded = load_or_create_config(tmp.path());
        ASSERT_TRUE(loaded.ok()) << loaded.error().full_message();
        loaded_ = *loaded;
    }
    // The working copy with one change of its own.
    AppConfig edited(std::uint64_t max_size_mb) const {
        // Starts from the model loaded at set-up, not from the file. It therefore lacks whatever a
        // command has added since, and saving it drops those additions.
        AppConfig copy = loaded_;
        copy.import.max_file_size_mb = max_size_mb;
        return copy;
    }
    // Returns 0 after a failed load, a size the tests do not expect. The loader creates a missing
    // file, so this must not be called while a test is checking that the file is absent.
    std::uint64_t size_on_disk() const {
        auto loaded = load_or_create_config(tmp.path());
        EXPECT_TRUE(loaded.ok()) << loaded.error().full_message();
        return loaded.ok() ? loaded->import.max_file_size_mb : 0;
    }
    // Stands for a whole command: lock, read, change, save. The edit ends with this function, so
    // the lock is free again when the caller goes on to save from the screen.
    void add_target_by_command(const std::string& name) const {
        auto edit = ConfigEdit::begin(tmp.path());
        ASSERT_TRUE(edit.ok()) << edit.error().full_message();
        append_target(edit->config(), name);
        ASSERT_TRUE(edit->save().ok());
    }
    static void append_target(AppConfig& config, const std::string& name) {
        Target added;
        added.target_id = added.name = name;
        added.root_path = "/vaults/" + name;
        added.status = "active";
        config.targets.push_back(added);
    }
    ScreenSaveOutcome save(ScreenConfigSaver& saver, const AppConfig& config) const {
        // An error is reported here and then returned as locked, so a caller that expects saved or
        // changed fails as well. The text after the EXPECT is evaluated only when it fails, so
        // error() is not asked of a good result.
        auto outcome = saver.save(config);
        EXPECT_TRUE(outcome.ok()) << outcome.error().full_message();
        return outcome.ok() ? *outcome : ScreenSaveOutcome::locked;
    }

    // GoogleTest makes a new fixture object for every test, so the tests do not share this folder.
    UniqueTempFolder tmp;
    AppConfig loaded_;
    fs::path file() const { return tmp.path() / "config.toml"; }
};

TEST_F(ScreenSave, AFileAsTheScreenLeftItIsReplacedSaveAfterSave) {
    ScreenConfigSaver saver(loaded_, std::chrono::seconds(5));
    EXPECT_EQ(save(saver, edited(7)), ScreenSaveOutcome::saved);
    EXPECT_EQ(size_on_disk(), 7u);
    // No load comes between the two saves. The saver has to take note of the bytes it wrote
    // itself, or its own first save would look like someone else's change and be refused.
    EXPECT_EQ(save(saver, edited(8)), ScreenSaveOutcome::saved);
    EXPECT_EQ(size_on_disk(), 8u);
}

// What counts as a change is the file's bytes: an edit, a blank line, a removal, or a change
// made after the configuration was loaded but before the screen took note of the file.
TEST_F(ScreenSave, AChangedFileIsRefusedOnceThenOverwritten) {
    struct Case {
        std::string name;
        std::function<void(ScreenSave&)> before_saver;  // between the load and the screen's start
        std::function<void(ScreenSave&)> after_saver;   // while the screen is open
    };
    const std::vector<Case> cases = {
        {"a command's edit", nullptr, [](ScreenSave& t) { t.add_target_by_command("extra"); }},
        {"a blank line added", nullptr,
         [](ScreenSave& t) { write_bytes(t.file(), read_bytes(t.file()) + "\n"); }},
        {"the file removed", nullptr, [](ScreenSave& t) { fs::remove(t.file()); }},
        {"an edit before the screen started", [](ScreenSave& t) { t.add_target_by_command("early"); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture. Without the removal, SetUp would load the size of 7 that
        // the previous case saved, and edited(7) would no longer differ from what was loaded.
        fs::remove(file());
        SetUp();
        // A case with nothing to do at this point holds an empty function, and calling that would
        // throw std::bad_function_call.
        if (c.before_saver) c.before_saver(*this);
        ScreenConfigSaver saver(loaded_, std::chrono::seconds(5));
        if (c.after_saver) c.after_saver(*this);
        // Recorded after the change and before the save, so that a refusal can be shown to leave
        // everything as it found it, including a removed file that must stay absent.
        const bool existed = fs::exists(file());
        const std::string changed = existed ? read_bytes(file()) : "";

        EXPECT_EQ(save(saver, edited(7)), ScreenSaveOutcome::changed);
        EXPECT_EQ(fs::exists(file()), existed);
        if (existed) EXPECT_EQ(read_bytes(file()), changed);

        // The same call goes through now: the refusal took note of the file as it was found, and
        // nothing has changed it since.
        EXPECT_EQ(save(saver, edited(7)), ScreenSaveOutcome::saved);
        EXPECT_EQ(size_on_disk(), 7u);
        // The whole working copy replaced the file, so a target added by a command is gone and the
        // list is the one loaded at the start.
        EXPECT_EQ(load_or_create_config(tmp.path())->targets, loaded_.targets);
    }
}

// A refusal takes note of the file as found; a further change before the next save is refused
// again, not overwritten.
TEST_F(ScreenSave, EachNewChangeIsRefusedOnItsOwn) {
    ScreenConfigSaver saver(loaded_, std::chrono::seconds(5));
    add_target_by_command("first");
    EXPECT_EQ(save(saver, edited(7)), ScreenSaveOutcome::changed);
    add_target_by_command("second");
    EXPECT_EQ(save(saver, edited(7)), ScreenSaveOutcome::changed);
    // The default target, first and second make three, so neither refusal wrote anything. Loading
    // an existing file leaves its bytes alone and does not count as a further change for the save
    // below.
    EXPECT_EQ(load_or_create_config(tmp.path())->targets.size(), 3u);
    EXPECT_EQ(save(saver, edited(7)), ScreenSaveOutcome::saved);
}

// While a command's edit holds the lock, the save waits for it, but only so long: then it gives
// up and writes nothing. Once the edit has landed, the save finds the file changed.
TEST_F(ScreenSave, ALockHeldPastTheWaitWritesNothing) {
    ScreenConfigSaver saver(loaded_, std::chrono::milliseconds(300));
    const std::string before = read_bytes(file());
    {
        // The lock is taken on the same thread that then saves. This works as a stand-off because
        // the lock binds two holders within one process as well, so the saver has to wait for it
        // like any other.
        auto edit = ConfigEdit::begin(tmp.path());
        ASSERT_TRUE(edit.ok()) << edit.error().full_message();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(save(saver, edited(7)), ScreenSaveOutcome::locked);
        // Checks just the lower bound, with a clock that cannot be set back. An upper bound would
        // make the result depend on how busy the machine is.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_EQ(read_bytes(file()), before);
        append_target(edit->config(), "during");
        ASSERT_TRUE(edit->save().ok());
    }
    EXPECT_EQ(save(saver, edited(7)), ScreenSaveOutcome::changed);
    // This save replaces the edited file with the working copy, so the target named during does
    // not outlast it.
    EXPECT_EQ(save(saver, edited(7)), ScreenSaveOutcome::saved);
}

// An edit that ends within the wait is not lost: the save waits for it, then refuses once.
TEST_F(ScreenSave, AnEditEndingWithinTheWaitIsNotOverwritten) {
    // Far longer than the 300 milliseconds the edit is held below, so even on a slow machine the
    // wait ends because the lock is released and not because time runs out.
    ScreenConfigSaver saver(loaded_, std::chrono::seconds(60));
    std::optional<ScreenSaveOutcome> outcome;
    // Declared outside the block because the thread has to outlast the edit. Joining it while the
    // edit is still held would wait for a save that is itself waiting for the lock.
    std::thread screen;
    {
        auto edit = ConfigEdit::begin(tmp.path());
        ASSERT_TRUE(edit.ok()) << edit.error().full_message();
        screen = std::thread([&] { outcome = save(saver, edited(7)); });
        // Gives the thread time to reach the lock. If it is slower than that the outcome is the
        // same, because the save then meets the finished edit, which the saver has not noted.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        append_target(edit->config(), "during");
        ASSERT_TRUE(edit->save().ok());
    }
    screen.join();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, ScreenSaveOutcome::changed);
    // The default target and during make two: the edit is still there, and the refused save wrote
    // nothing.
    EXPECT_EQ(load_or_create_config(tmp.path())->targets.size(), 2u);
}

}  // namespace
}  // namespace pelmarin
