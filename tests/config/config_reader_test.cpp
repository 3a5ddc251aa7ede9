/*
 * Feeds small TOML texts to parse_app_config and checks either the configuration that comes back
 * or the exact wording and position of the error. Documents are built by joining two shared
 * fragments with case text, so the expected line numbers depend on how many lines those fragments
 * hold. Two helpers turn the result into a plain error or a plain configuration and record a
 * failure when the outcome is the other one. Refusals sit mainly in one parameterized table whose
 * single test body splits the message into position and last line. The separate tests pin down the
 * full error layout, the depth limit, defaults, positional arrays and kept value kinds.
 */
#include "config/config_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmarin {
namespace {

// The smallest document that reads; cases append to it or replace parts of it.
const std::string kHead = "app_data_dir = \"/d\"\ntargets = []\n";
const std::string kImport = "[import]\nmax_file_size_mb = 1\n";

// EXPECT_FALSE does not stop the test, so a document that unexpectedly reads still needs a return
// value. The placeholder message matches no expected text, and error() is not called on a
// successful result.
ErrorChain parse_error(const std::string& doc) {
    auto r = parse_app_config(doc);
    EXPECT_FALSE(r.ok()) << doc;
    if (r.ok()) return ErrorChain::message("<parsed>");
    return std::move(r).error();
}

// On failure the full error is logged and a default AppConfig is returned, so the calling test
// keeps running. That is why callers assert the size of a vector before indexing into it: the
// default may hold no elements.
AppConfig parse_ok(const std::string& doc) {
    auto r = parse_app_config(doc);
    EXPECT_TRUE(r.ok()) << doc << "\n" << (r.ok() ? "" : r.error().full_message());
    return r.ok() ? *r : AppConfig{};
}

// One refused document with the error it must give. The rows are aggregate-initialized by
// position, so reordering the fields means rewriting every row.
struct BadDocument {
    // Becomes the suffix of the generated test name, so it must be unique within the table and
    // hold only letters, digits or underscores, as GoogleTest requires.
    const char* name;
    std::string doc;
    // Compared with the text after the last line break, so it has to be a single line. Breaks
    // inside quoted input stay on that line because they appear escaped, as in
    // EscapedStringForSequence.
    std::string message;  // the last line of the error
    int line;             // 0: the error carries no position
    // Counted from 1 and read only when line is not 0. For example, `max_file_size_mb = ` is 19
    // characters long, so its value starts at column 20.
    int column;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the same namespace
// as BadDocument. Without it a failing parameter would be shown as a dump of raw bytes instead of
// the case name.
void PrintTo(const BadDocument& c, std::ostream* os) { *os << c.name; }

class BadDocuments : public ::testing::TestWithParam<BadDocument> {};

// Covers both shapes of error text: a bare message when there is no position, or a position
// header, an excerpt and then the message.
TEST_P(BadDocuments, FailWithTheFirstProblemAndItsPosition) {
    const BadDocument& c = GetParam();
    ErrorChain e = parse_error(c.doc);
    // Looks for the kind anywhere in the cause chain, and stops here if it is absent, since the
    // text checks below would then compare an unrelated error.
    ASSERT_NE(e.find_cause(ErrorKind::TomlParse), nullptr);
    const std::string text = e.full_message();
    const size_t last_break = text.rfind('\n');
    // Without a break the whole text is the message. With one, the +1 skips the break itself.
    const std::string last_line = last_break == std::string::npos ? text : text.substr(last_break + 1);
    EXPECT_EQ(last_line, c.message) << text;
    if (c.line == 0) {
        // Comparing the whole text, not just its last line, proves that no header or excerpt was
        // added in front.
        EXPECT_EQ(text, c.message);
    } else {
        // The closing line break belongs to the prefix: without it an expected column 2 would also
        // accept column 20.
        const std::string prefix =
            "TOML parse error at line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + "\n";
        EXPECT_EQ(text.substr(0, prefix.size()), prefix) << text;
    }
}

// Some rows need working out. RuleArrayOfThreeStrings and EmptyRuleArray both report length 5, not
// 3 or 0: the five elements before `template` are optional, so reading fails at index 5, the first
// required one. ShortTargetArray reports 2 because `root_path` is at index 2. In IntegerOverflow
// the 19 digits fill columns 20 to 38, and the error points just past them at 39. `kHead.substr(0,
// 20)` keeps only the first line, 19 characters and its break, because TOML does not let
// `[[targets]]` extend a key already set to `[]`.
INSTANTIATE_TEST_SUITE_P(
    Reader, BadDocuments,
    ::testing::Values(
        // Missing required keys: declaration order, root without a position.
        BadDocument{"Empty", "", "missing field `app_data_dir`", 0, 0},
        BadDocument{"OnlyUnknownKeys", "other = 1\n[x]\ny = 2\n", "missing field `app_data_dir`", 0, 0},
        BadDocument{"NoTargetsNoImport", "app_data_dir = \"/d\"\n", "missing field `targets`", 0, 0},
        BadDocument{"NoImport", kHead, "missing field `import`", 0, 0},
        BadDocument{"ImportWithoutMax", kHead + "[import]\nlanguage = \"en\"\n", "missing field `max_file_size_mb`", 3, 1},
        BadDocument{"TargetWithoutRoot", kHead.substr(0, 20) + "[[targets]]\ntarget_id = \"a\"\nname = \"a\"\n" + kImport,
                    "missing field `root_path`", 2, 1},
        BadDocument{"RoutingWithoutTarget", kHead + kImport + "[[routing]]\nextensions = []\n", "missing field `target`", 5, 1},
        BadDocument{"TemplateWithoutName", kHead + kImport + "[[templates]]\ntags = [\"a\"]\n", "missing field `name`", 5, 1},
        BadDocument{"RuleWithoutTemplate", kHead + kImport + "[[routing_rules]]\nextension = \"md\"\n", "missing field `template`", 5, 1},
        BadDocument{"WatchWithoutPath", kHead + kImport + "[[watch]]\ntarget = \"t\"\n", "missing field `path`", 5, 1},
        BadDocument{"InlineTableWithoutMax", kHead + "import = { language = \"en\" }\n", "missing field `max_file_size_mb`", 3, 10},

        // Values of the wrong kind.
        BadDocument{"StringForU64", kHead + "[import]\nmax_file_size_mb = \"big\"\n",
                    "invalid type: string \"big\", expected u64", 4, 20},
        BadDocument{"NegativeU64", kHead + "[import]\nmax_file_size_mb = -1\n", "invalid value: integer `-1`, expected u64", 4, 20},
        BadDocument{"NegativeDebounce", kHead + kImport + "[[watch]]\npath = \"p\"\ndebounce_secs = -3\n",
                    "invalid value: integer `-3`, expected u64", 7, 17},
        BadDocument{"FloatForU64", kHead + "[import]\nmax_file_size_mb = 1.5\n", "invalid type: floating point `1.5`, expected u64", 4, 20},
        BadDocument{"WholeFloatForU64", kHead + "[import]\nmax_file_size_mb = 2.0\n", "invalid type: floating point `2.0`, expected u64", 4, 20},
        BadDocument{"LargeFloatForU64", kHead + "[import]\nmax_file_size_mb = 1e20\n",
                    "invalid type: floating point `100000000000000000000.0`, expected u64", 4, 20},
        BadDocument{"SmallFloatForU64", kHead + "[import]\nmax_file_size_mb = -2.5e-3\n",
                    "invalid type: floating point `-0.0025`, expected u64", 4, 20},
        BadDocument{"InfinityForU64", kHead + "[import]\nmax_file_size_mb = -inf\n", "invalid type: floating point `-inf`, expected u64", 4, 20},
        BadDocument{"ArrayForU64", kHead + "[import]\nmax_file_size_mb = []\n", "invalid type: sequence, expected u64", 4, 20},
        BadDocument{"DateTimeForU64", kHead + kImport + "[[routing_rules]]\ntemplate = \"t\"\nfile_size_kb_gt = 1979-05-27T07:32:00Z\n",
                    "invalid type: map, expected u64", 7, 19},
        BadDocument{"IntegerForBoolean", kHead + kImport + "inject_frontmatter = 1\n", "invalid type: integer `1`, expected a boolean", 5, 22},
        BadDocument{"BooleanForText", kHead + kImport + "language = true\n", "invalid type: boolean `true`, expected a string", 5, 12},
        BadDocument{"TableForText", kHead.substr(0, 20) + kImport + "[[targets]]\ntarget_id = \"a\"\nname = \"a\"\nroot_path = \"r\"\nstatus = { a = 1 }\n",
                    "invalid type: map, expected a string", 8, 10},
        BadDocument{"IntegerForPath", "app_data_dir = 3\ntargets = []\n" + kImport, "invalid type: integer `3`, expected path string", 1, 16},
        BadDocument{"EscapedStringForSequence", "app_data_dir = \"/d\"\ntargets = \"say \\\"hi\\\"\\n\"\n" + kImport,
                    "invalid type: string \"say \\\"hi\\\"\\n\", expected a sequence", 2, 11},
        BadDocument{"StringForTags", kHead + kImport + "[[templates]]\nname = \"n\"\ntags = \"x\"\n",
                    "invalid type: string \"x\", expected a sequence", 7, 8},
        BadDocument{"IntegerAmongTags", kHead + kImport + "[[templates]]\nname = \"n\"\ntags = [\"a\", 2]\n",
                    "invalid type: integer `2`, expected a string", 7, 14},
        BadDocument{"StringForFrontmatter", kHead + kImport + "[[templates]]\nname = \"n\"\nfrontmatter = \"x\"\n",
                    "invalid type: string \"x\", expected a map", 7, 15},
        BadDocument{"IntegerForTarget", "app_data_dir = \"/d\"\ntargets = [5]\n" + kImport, "invalid type: integer `5`, expected struct Target", 2, 12},
        BadDocument{"StringForAgent", kHead + "agent = \"x\"\n" + kImport, "invalid type: string \"x\", expected struct AgentConfig", 3, 9},
        BadDocument{"BooleanForImport", kHead + "import = false\n", "invalid type: boolean `false`, expected struct ImportConfig", 3, 10},
        BadDocument{"ArrayOfImportTables", kHead + "[[import]]\nmax_file_size_mb = 1\n", "invalid type: map, expected u64", 3, 1},
        BadDocument{"IntegerForRoutingRule", kHead + "routing = [1]\n" + kImport, "invalid type: integer `1`, expected struct RoutingRule", 3, 12},
        BadDocument{"StringForTemplate", kHead + "templates = [\"t\"]\n" + kImport,
                    "invalid type: string \"t\", expected struct TemplateConfig", 3, 14},
        BadDocument{"FloatForRule", kHead + "routing_rules = [0.5]\n" + kImport,
                    "invalid type: floating point `0.5`, expected struct RoutingRuleV2", 3, 18},
        BadDocument{"BooleanForWatch", kHead + "watch = [true]\n" + kImport, "invalid type: boolean `true`, expected struct WatchConfig", 3, 10},

        // StringList accepts a string or an array of strings only.
        BadDocument{"IntegerForExtension", kHead + kImport + "[[routing_rules]]\ntemplate = \"t\"\nextension = 3\n",
                    "data did not match any variant of untagged enum StringList", 7, 13},
        BadDocument{"MixedExtensionArray", kHead + kImport + "[[routing_rules]]\ntemplate = \"t\"\nextension = [\"md\", 1]\n",
                    "data did not match any variant of untagged enum StringList", 7, 13},
        BadDocument{"DateForExtension", kHead + kImport + "[[routing_rules]]\ntemplate = \"t\"\nextension = 1979-05-27\n",
                    "data did not match any variant of untagged enum StringList", 7, 13},
        BadDocument{"BooleanForWatchExtensions", kHead + kImport + "[[watch]]\npath = \"p\"\nextensions = true\n",
                    "data did not match any variant of untagged enum StringList", 7, 14},

        // Positional forms that end before a required key.
        BadDocument{"EmptyImportArray", kHead + "import = []\n", "invalid length 0, expected struct ImportConfig with 4 elements", 3, 10},
        BadDocument{"ShortTargetArray", "app_data_dir = \"/d\"\ntargets = [[\"id\", \"name\"]]\n" + kImport,
                    "invalid length 2, expected struct Target with 6 elements", 2, 12},
        BadDocument{"ShortRoutingArray", kHead + "routing = [[[\"md\"]]]\n" + kImport,
                    "invalid length 1, expected struct RoutingRule with 2 elements", 3, 12},
        BadDocument{"RuleArrayOfThreeStrings", kHead + "routing_rules = [[\"md\", \"a\", \"b\"]]\n" + kImport,
                    "invalid length 5, expected struct RoutingRuleV2 with 7 elements", 3, 18},
        BadDocument{"EmptyRuleArray", kHead + "routing_rules = [[]]\n" + kImport,
                    "invalid length 5, expected struct RoutingRuleV2 with 7 elements", 3, 18},
        BadDocument{"EmptyTemplateArray", kHead + "templates = [[]]\n" + kImport,
                    "invalid length 0, expected struct TemplateConfig with 5 elements", 3, 14},
        BadDocument{"EmptyWatchArray", kHead + "watch = [[]]\n" + kImport, "invalid length 0, expected struct WatchConfig with 5 elements", 3, 10},
        BadDocument{"PositionalElementOfWrongKind", kHead + "templates = [[\"n\", \"b\", \"s\", [], 5]]\n" + kImport,
                    "invalid type: integer `5`, expected a map", 3, 34},
        BadDocument{"PositionalImportOfWrongKind", kHead + "import = [1, \"yes\"]\n",
                    "invalid type: string \"yes\", expected a boolean", 3, 14},

        // The first problem in document order wins, not the first in key order; a missing
        // key is reported only after every key of its table has been read.
        BadDocument{"DocumentOrderInTable", kHead + "[import]\nmax_file_size_mb = \"x\"\ninject_frontmatter = 1\n",
                    "invalid type: string \"x\", expected u64", 4, 20},
        BadDocument{"DocumentOrderAtRoot", "targets = 5\napp_data_dir = 3\n", "invalid type: integer `5`, expected a sequence", 1, 11},
        BadDocument{"TypeErrorBeforeMissingKey", kHead + "[import]\nlanguage = 5\n", "invalid type: integer `5`, expected a string", 4, 12},
        BadDocument{"EarlierTableFirst", kHead + "[import]\nmax_file_size_mb = 1\ninject_frontmatter = \"no\"\n[agent]\npoll_interval_secs = -1\n",
                    "invalid type: string \"no\", expected a boolean", 5, 22},

        // Refused by the TOML reader itself.
        BadDocument{"SyntaxError", "app_data_dir = \n", "Error while parsing key-value pair: expected value, saw '\\n'", 1, 16},
        BadDocument{"DuplicateKey", kHead + "[import]\nmax_file_size_mb = 1\nmax_file_size_mb = 2\n",
                    "Error while parsing key-value pair: cannot redefine existing integer 'max_file_size_mb'", 5, 20},
        BadDocument{"DuplicateTable", kHead + kImport + "[import]\n", "Error while parsing table header: cannot redefine existing table 'import'", 5, 1},
        BadDocument{"IntegerOverflow", kHead + "[import]\nmax_file_size_mb = 9223372036854775808\n",
                    "Error while parsing decimal integer: '9223372036854775808' is not representable in 64 bits", 4, 39}),
    [](const ::testing::TestParamInfo<BadDocument>& info) { return std::string(info.param.name); });

// Checks the complete layout, which the table above does not: the marker starts under the value
// and is as wide as its source text, five carets for `"big"` with its quotes.
TEST(Reader, PositionedMessageShowsTheLineAndMarksTheValue) {
    ErrorChain e = parse_error(kHead + "[import]\nmax_file_size_mb = \"big\"\n");
    EXPECT_EQ(e.full_message(),
              "TOML parse error at line 4, column 20\n"
              "  |\n"
              "4 | max_file_size_mb = \"big\"\n"
              "  |                    ^^^^^\n"
              "invalid type: string \"big\", expected u64");
}

// The TOML reader descends once for every part of a key and every level of nesting: a deep
// enough file overflowed the stack of every command. It is refused before the reader sees it,
// with the place and a short excerpt of its very long line.
TEST(Reader, KeysAndNestingDeeperThanTheLimitAreAClearError) {
    // Builds 50000 one-letter parts joined by dots, so part n starts at column 2n-1. Under
    // [import] the refusal at column 255 is therefore part 128. In a header the bracket shifts
    // everything by one, so column 258 is part 129.
    std::string key = "a";
    for (int i = 1; i < 50000; ++i) key += ".a";
    // Parentheses select the count-and-character constructor. After `x = ` bracket k stands at
    // column 4+k, so column 131 is bracket 127. Counting `import` and `x` as levels, that is level
    // 129, the same depth at which the two key cases are refused. The brackets are never closed,
    // yet the expected error is about depth, so that check has to come before any syntax error.
    std::string arrays(50000, '[');
    const struct {
        const char* what;
        std::string doc;
        std::string position;
    } cases[] = {
        // Below [import], whose keys are a level down already.
        {"a dotted key", kHead + kImport + key + " = 1\n", "TOML parse error at line 5, column 255\n"},
        {"a table header", kHead + kImport + "[" + key + "]\n", "TOML parse error at line 5, column 258\n"},
        {"nested arrays", kHead + kImport + "x = " + arrays + "\n", "TOML parse error at line 5, column 131\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = parse_error(c.doc).full_message();
        // rfind with start 0 can match only at index 0, which makes this a prefix test that does
        // not scan the rest. The logged text is cut to 300 characters because the offending source
        // line is tens of thousands long.
        EXPECT_EQ(message.rfind(c.position, 0), 0u) << message.substr(0, 300);
        EXPECT_TRUE(message.ends_with("\nnested too deeply")) << message.substr(0, 300);
        // The position, the gutter, the excerpt, the marker and the message.
        std::vector<std::string> lines;
        // Splits on line breaks and keeps empty pieces. When no break is left, nl becomes the
        // message size, so from ends up one past it and the loop stops after the last piece.
        for (std::size_t from = 0, nl; from <= message.size(); from = nl + 1) {
            nl = message.find('\n', from);
            if (nl == std::string::npos) nl = message.size();
            lines.push_back(message.substr(from, nl - from));
        }
        // Must be fatal, because the checks below index lines[2] and lines[3].
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[2].rfind("5 | ", 0), 0u);
        // Allows at most 100 bytes of source after the gutter, however long the line in the
        // document is.
        EXPECT_LE(lines[2].size(), std::string("5 | ").size() + 100);
        EXPECT_NE(lines[3].find('^'), std::string::npos);
    }
}

TEST(Reader, MissingKeyMarksTheTableHeader) {
    ErrorChain e = parse_error(kHead + "\n\n\n\n\n\n[import]\nlanguage = \"en\"\n");
    EXPECT_EQ(e.full_message(),
              "TOML parse error at line 9, column 1\n"
              "  |\n"
              "9 | [import]\n"
              "  | ^^^^^^^^\n"
              "missing field `max_file_size_mb`");
}

// With only the required size given, the other members become true, no language and false. An
// empty language string is kept as a present value and must not be folded into the absent case.
TEST(Reader, ImportDefaultsAndPresentEmptyLanguage) {
    AppConfig c = parse_ok(kHead + kImport);
    EXPECT_EQ(c.import, (ImportConfig{1, true, std::nullopt, false}));
    c = parse_ok(kHead + kImport + "language = \"\"\n");
    EXPECT_EQ(c.import.language, std::optional<std::string>(""));
}

// Leaving the agent out and writing an empty one differ: no agent gives an interval of 0, while an
// empty table or an empty array gives 5. Merging the two defaults would break one of these cases.
// The last case is the largest signed 64-bit integer; one more is refused, as IntegerOverflow in
// the table shows.
TEST(Reader, AgentDefaultsDependOnHowItIsWritten) {
    struct Case { std::string agent; AgentConfig expected; };
    for (const Case& c : {Case{"", {0, false}},
                          Case{"[agent]\n", {5, false}},
                          Case{"[agent]\nwatch_in_service = true\n", {5, true}},
                          Case{"agent = []\n", {5, false}},
                          Case{"agent = [10]\n", {10, false}},
                          Case{"agent = { poll_interval_secs = 9223372036854775807 }\n", {9223372036854775807ULL, false}}}) {
        // An inline agent must stand before the first table header.
        const std::string doc = c.agent.rfind("[agent]", 0) == 0 ? kHead + kImport + c.agent : kHead + c.agent + kImport;
        // Logs the document, since the loop has no other trace of which case failed.
        EXPECT_EQ(parse_ok(doc).agent, c.expected) << doc;
    }
}

TEST(Reader, RecordDefaultsAndOptionalKeys) {
    // Keeps only the app_data_dir line of kHead, so that `[[targets]]` can define the list. The
    // single-quoted path is a TOML literal string, in which the backslash stays an ordinary
    // character instead of starting an escape.
    AppConfig c = parse_ok(kHead.substr(0, 20) +
                           "[[targets]]\ntarget_id = \"a\"\nname = \"A\"\nroot_path = 'C:\\v'\n"
                           "[[targets]]\ntarget_id = \"b\"\nname = \"B\"\nroot_path = \"/v\"\nstatus = \"Active\"\n"
                           "default_subfolder = \"in\"\nobsidian_vault = \"V\"\n" +
                           kImport + "[[watch]]\npath = \"/w\"\n[[templates]]\nname = \"t\"\n");
    ASSERT_EQ(c.targets.size(), 2u);
    // This target has no status key, so the value is the default.
    EXPECT_EQ(c.targets[0].status, "active");
    EXPECT_EQ(c.targets[0].root_path, std::filesystem::path("C:\\v"));
    EXPECT_EQ(c.targets[1].status, "Active");
    // The status is stored as written and compared with regard to case, so "Active" does not count
    // as active even though the default "active" is the lowercase form of the same word.
    EXPECT_FALSE(c.targets[1].is_active());
    EXPECT_EQ(c.targets[1].default_subfolder, "in");
    EXPECT_EQ(c.targets[1].obsidian_vault, "V");
    ASSERT_EQ(c.watch.size(), 1u);
    // Only the path was given: the debounce falls back to 2 and the optional members stay empty.
    EXPECT_EQ(c.watch[0], (WatchConfig{"/w", std::nullopt, 2, std::nullopt, std::nullopt}));
    ASSERT_EQ(c.templates.size(), 1u);
    EXPECT_TRUE(c.templates[0].tags.empty());
    EXPECT_TRUE(c.templates[0].frontmatter.empty());
}

// Key matching is case-sensitive, so `Language` is treated like any unknown key and leaves the
// real one unset. Unknown content is tried inside a known table, as an array of tables and as a
// nested table, and none of it may cause an error.
TEST(Reader, UnknownAndMiscasedKeysAreSkipped) {
    AppConfig c = parse_ok(kHead + "[import]\nmax_file_size_mb = 1\nLanguage = \"zh-CN\"\nunknown = [1, { a = 2 }]\n"
                           "[[elsewhere]]\nx = 1\n[nested.deep]\ny = \"z\"\n");
    EXPECT_FALSE(c.import.language.has_value());
}

// The way the value was written survives reading: a bare string becomes One and an array becomes
// Many, even with a single element. `["md"]` therefore must not compare equal to `"md"`, and `[]`
// is a present, empty Many rather than an absent extension.
TEST(Reader, StringListForms) {
    struct Case { std::string value; StringList expected; };
    for (const Case& c : {Case{"\"md\"", StringList{StringList::One{"md"}}},
                          Case{"[\"md\", \"txt\"]", StringList{StringList::Many{{"md", "txt"}}}},
                          Case{"[\"md\"]", StringList{StringList::Many{{"md"}}}},
                          Case{"[]", StringList{StringList::Many{}}}}) {
        AppConfig cfg = parse_ok(kHead + kImport + "[[routing_rules]]\ntemplate = \"t\"\nextension = " + c.value + "\n");
        ASSERT_EQ(cfg.routing_rules.size(), 1u);
        EXPECT_EQ(cfg.routing_rules[0].extension, c.expected) << c.value;
    }
}

// An array may stand in for a table, with its elements taken in member order. The target gives
// three of six elements and gets the defaults for the rest, including "active". The import gives
// six where four are used, and the surplus string and integer are dropped without a type error.
TEST(Reader, PositionalFormsTakeDefaultsAndIgnoreExtraElements) {
    AppConfig c = parse_ok("app_data_dir = \"/d\"\ntargets = [[\"id\", \"n\", \"/r\"]]\n"
                           "import = [10, false, \"zh-CN\", true, \"extra\", 5]\n"
                           "routing_rules = [[\"md\", \"src/*\", \"x\", 1, 2, \"t\", \"tg\"], [[\"a\"], \"f\", \"y\", 3, 4, \"u\"]]\n"
                           "watch = [[\"/w\", \"tg\", 7, \".md\"]]\n"
                           "templates = [[\"n\", \"b\", \"s\", [\"tag\"], { k = 1 }]]\n");
    ASSERT_EQ(c.targets.size(), 1u);
    EXPECT_EQ(c.targets[0], (Target{"id", "n", "/r", std::nullopt, std::nullopt, "active"}));
    EXPECT_EQ(c.import, (ImportConfig{10, false, "zh-CN", true}));
    ASSERT_EQ(c.routing_rules.size(), 2u);
    EXPECT_EQ(c.routing_rules[0], (RoutingRuleV2{StringList{StringList::One{"md"}}, "src/*", "x", 1, 2, "t", "tg"}));
    EXPECT_EQ(c.routing_rules[1].extension, StringList{StringList::Many{{"a"}}});
    // The second rule stops after its sixth element, the template, so the optional seventh stays
    // empty.
    EXPECT_FALSE(c.routing_rules[1].target.has_value());
    ASSERT_EQ(c.watch.size(), 1u);
    EXPECT_EQ(c.watch[0], (WatchConfig{"/w", "tg", 7, StringList{StringList::One{".md"}}, std::nullopt}));
    ASSERT_EQ(c.templates.size(), 1u);
    EXPECT_EQ(c.templates[0].tags, std::vector<std::string>{"tag"});
    EXPECT_EQ(c.templates[0].frontmatter, (TomlTable{{"k", TomlValue(1)}}));
}

// `[templates.frontmatter]` after `[[templates]]` attaches to the most recently opened template.
// The keys are written out of order on purpose, so a table that kept document order would fail the
// key check.
TEST(Reader, FrontmatterKeepsEveryKindWithKeysSorted) {
    AppConfig c = parse_ok(kHead + kImport +
                           "[[templates]]\nname = \"t\"\n[templates.frontmatter]\n"
                           "zeta = \"z\"\nalpha = 1\nmid = 2.5\nflag = false\n"
                           "odt = 1979-05-27T07:32:00.25-07:30\nldt = 1979-05-27T07:32:00\nld = 1979-05-27\nlt = 07:32:01.000001\n"
                           "list = [1, \"a\", [true]]\n[templates.frontmatter.nested]\nb = 1\na = { y = 2, x = 3 }\n");
    ASSERT_EQ(c.templates.size(), 1u);
    // Refers into c, so c has to remain a named local; binding to a member of the temporary
    // returned by parse_ok would leave a dangling reference.
    const TomlTable& fm = c.templates[0].frontmatter;
    std::vector<std::string> keys;
    for (const auto& [k, v] : fm) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "flag", "ld", "ldt", "list", "lt", "mid", "nested", "odt", "zeta"}));
    EXPECT_EQ(fm.at("alpha"), TomlValue(int64_t{1}));
    EXPECT_EQ(fm.at("mid"), TomlValue(2.5));
    EXPECT_EQ(fm.at("flag"), TomlValue(false));
    // Fractions are held in nanoseconds and offsets in signed minutes: .25 s is 250000000, and
    // -07:30 is -(7 * 60 + 30) = -450.
    EXPECT_EQ(fm.at("odt"), TomlValue(TomlDateTime{TomlDate{1979, 5, 27}, TomlTime{7, 32, 0, 250000000}, -450}));
    // Without an offset the last member is empty, which keeps a local time distinct from one at
    // offset 0. The two lines below leave out the time or the date in the same way.
    EXPECT_EQ(fm.at("ldt"), TomlValue(TomlDateTime{TomlDate{1979, 5, 27}, TomlTime{7, 32, 0, 0}, std::nullopt}));
    EXPECT_EQ(fm.at("ld"), TomlValue(TomlDateTime{TomlDate{1979, 5, 27}, std::nullopt, std::nullopt}));
    EXPECT_EQ(fm.at("lt"), TomlValue(TomlDateTime{std::nullopt, TomlTime{7, 32, 1, 1000}, std::nullopt}));
    EXPECT_EQ(fm.at("list"), TomlValue(TomlArray{TomlValue(1), TomlValue("a"), TomlValue(TomlArray{TomlValue(true)})}));
    EXPECT_EQ(fm.at("nested"), TomlValue(TomlTable{{"a", TomlValue(TomlTable{{"x", TomlValue(3)}, {"y", TomlValue(2)}})},
                                                   {"b", TomlValue(1)}}));
}

// An empty list satisfies the required key. Leaving `targets` out is an error instead, as
// NoTargetsNoImport shows.
TEST(Reader, EmptyTargetListReads) {
    EXPECT_TRUE(parse_ok(kHead + kImport).targets.empty());
}

}  // namespace
}  // namespace pelmarin
