/*
 * Compares the serializer's output character for character with literal TOML, so key order, blank
 * lines, quoting and array layout are all fixed by these tests. The large test also feeds its text
 * back through parse_app_config and expects an equal configuration. The failure tests start from
 * one small configuration that serializes successfully and spoil a single field per copy, so the
 * expected error can come only from that field.
 */
#include <gtest/gtest.h>

#include "config/config_file.hpp"
#include "config/config_reader.hpp"

namespace pelmarin {
namespace {

// Base for the other tests. The fields left unset still show up in the expected text with their
// defaults, such as inject_frontmatter = true, while the unset language leaves no key.
AppConfig minimal_config() {
    AppConfig c;
    c.app_data_dir = "/data";
    c.import.max_file_size_mb = 1;
    return c;
}

// An empty target list is written as a plain key, and it has to come before the first table
// header: in TOML a key placed after [import] would belong to that table. The other empty lists,
// such as routing and watch, leave no trace in the text.
TEST(Serializer, EmptyTargetListFollowsAppDataDir) {
    auto text = serialize_app_config(minimal_config());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              "app_data_dir = \"/data\"\n"
              "targets = []\n"
              "\n"
              "[import]\n"
              "max_file_size_mb = 1\n"
              "inject_frontmatter = true\n"
              "auto_open_obsidian = false\n"
              "\n"
              "[agent]\n"
              "poll_interval_secs = 0\n"
              "watch_in_service = false\n");
}

TEST(Serializer, EveryKeyInDeclarationOrder) {
    AppConfig c;
    // A path with backslashes is expected in single quotes, a TOML literal string that takes
    // backslashes as they are. In double quotes each one would start an escape sequence.
    c.app_data_dir = "C:\\Users\\me\\AppData\\Local\\pelmarin";
    c.targets.push_back(Target{"t1", "Vault One", "/v1", "inbox", "My Vault", "archived"});
    // This is 2^63 - 1, the largest integer accepted. One more is refused in
    // NumberBeyondTheTomlRangeCannotBeWritten.
    c.import = ImportConfig{9223372036854775807ULL, false, "zh-CN", true};
    c.agent = AgentConfig{30, true};
    // A rule without extensions still writes its key, as extensions = [], while the two entries of
    // the next rule are spread over several lines with a trailing comma.
    c.routing.push_back(RoutingRule{{}, "t1"});
    c.routing.push_back(RoutingRule{{".md", "TXT"}, "t1"});
    c.templates.push_back(TemplateConfig{"child", "base", "sub/{{date}}", {"a", "b"}, {}});
    // One and Many must stay distinct in the text: One{"md"} becomes the plain string "md",
    // whereas Many with the single entry "pdf" stays an array. Otherwise the parsed configuration
    // would not equal the one written.
    c.routing_rules.push_back(RoutingRuleV2{StringList{StringList::One{"md"}}, "C:\\in\\*", "draft", 1, 10, "child", "t1"});
    c.routing_rules.push_back(RoutingRuleV2{StringList{StringList::Many{{"pdf"}}}, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt, "base", std::nullopt});
    // An empty list is not the same as an unset extension, so it is written as extension = [] and
    // not dropped. For routing, an empty list matches no file, while an unset condition lets files
    // through.
    c.routing_rules.push_back(RoutingRuleV2{StringList{StringList::Many{}}, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt, "base", std::nullopt});
    c.watch.push_back(WatchConfig{"/watch", "t1", 3, StringList{StringList::Many{{".md", ".txt"}}}, "child"});
    // Unset optional fields leave out their keys altogether, but debounce_secs is written in both
    // watch entries.
    c.watch.push_back(WatchConfig{"/w2", std::nullopt, 2, std::nullopt, std::nullopt});
    auto text = serialize_app_config(c);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              "app_data_dir = 'C:\\Users\\me\\AppData\\Local\\pelmarin'\n"
              "\n[[targets]]\n"
              "target_id = \"t1\"\n"
              "name = \"Vault One\"\n"
              "root_path = \"/v1\"\n"
              "default_subfolder = \"inbox\"\n"
              "obsidian_vault = \"My Vault\"\n"
              "status = \"archived\"\n"
              "\n[import]\n"
              "max_file_size_mb = 9223372036854775807\n"
              "inject_frontmatter = false\n"
              "language = \"zh-CN\"\n"
              "auto_open_obsidian = true\n"
              "\n[agent]\n"
              "poll_interval_secs = 30\n"
              "watch_in_service = true\n"
              "\n[[routing]]\n"
              "extensions = []\n"
              "target = \"t1\"\n"
              "\n[[routing]]\n"
              "extensions = [\n    \".md\",\n    \"TXT\",\n]\n"
              "target = \"t1\"\n"
              "\n[[templates]]\n"
              "name = \"child\"\n"
              "base_template = \"base\"\n"
              "subfolder = \"sub/{{date}}\"\n"
              "tags = [\n    \"a\",\n    \"b\",\n]\n"
              "\n[[routing_rules]]\n"
              "extension = \"md\"\n"
              "source_folder = 'C:\\in\\*'\n"
              "file_name_contains = \"draft\"\n"
              "file_size_kb_gt = 1\n"
              "file_size_kb_lt = 10\n"
              "template = \"child\"\n"
              "target = \"t1\"\n"
              "\n[[routing_rules]]\n"
              "extension = [\"pdf\"]\n"
              "template = \"base\"\n"
              "\n[[routing_rules]]\n"
              "extension = []\n"
              "template = \"base\"\n"
              "\n[[watch]]\n"
              "path = \"/watch\"\n"
              "target = \"t1\"\n"
              "debounce_secs = 3\n"
              "extensions = [\n    \".md\",\n    \".txt\",\n]\n"
              "template = \"child\"\n"
              "\n[[watch]]\n"
              "path = \"/w2\"\n"
              "debounce_secs = 2\n");
    // Reading the text back catches a value that looks right in the literal but is parsed as
    // something else, such as a wrongly escaped path.
    auto back = parse_app_config(*text);
    ASSERT_TRUE(back.ok()) << back.error().full_message();
    EXPECT_EQ(*back, c);
}

TEST(Serializer, PathThatIsNotUnicodeCannotBeWritten) {
    // The byte 0xFF occurs nowhere in valid UTF-8, so this path has no TOML string form.
    const std::filesystem::path bad(std::string("/bad\xff"));
    AppConfig a = minimal_config();
    a.app_data_dir = bad;
    AppConfig b = minimal_config();
    b.targets.push_back(Target{"t", "t", bad, std::nullopt, std::nullopt, "active"});
    AppConfig c = minimal_config();
    c.watch.push_back(WatchConfig{bad, std::nullopt, 2, std::nullopt, std::nullopt});
    // The bad path sits in app_data_dir, in a target's root_path and in a watch path. All three
    // give the same message, which does not say which field was at fault.
    for (const AppConfig* config : {&a, &b, &c}) {
        auto text = serialize_app_config(*config);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().full_message(), "path contains invalid UTF-8 characters");
    }
}

// TOML integers stop at 2^63 - 1: a larger number would make a file that no later start can read.
TEST(Serializer, NumberBeyondTheTomlRangeCannotBeWritten) {
    // 2^63 fits in uint64_t but is one too large for a signed 64-bit integer.
    constexpr uint64_t kTooBig = 9223372036854775808ULL;
    std::vector<AppConfig> configs(5, minimal_config());
    configs[0].import.max_file_size_mb = kTooBig;
    configs[1].agent.poll_interval_secs = kTooBig;
    configs[2].watch.push_back(WatchConfig{"/w", std::nullopt, kTooBig, std::nullopt, std::nullopt});
    configs[3].routing_rules.push_back(
        RoutingRuleV2{std::nullopt, std::nullopt, std::nullopt, kTooBig, std::nullopt, "t", std::nullopt});
    // Converted to a signed 64-bit integer, UINT64_MAX would become -1, so an upper limit checked
    // after such a conversion would let it pass.
    configs[4].routing_rules.push_back(
        RoutingRuleV2{std::nullopt, std::nullopt, std::nullopt, std::nullopt, UINT64_MAX, "t", std::nullopt});
    // The index in the failure output tells which of the five number fields was accepted or gave
    // another message.
    for (size_t i = 0; i < configs.size(); ++i) {
        auto text = serialize_app_config(configs[i]);
        ASSERT_FALSE(text.ok()) << i;
        EXPECT_EQ(text.error().full_message(), "out-of-range value for u64 type") << i;
    }
}

TEST(Serializer, FrontmatterTableLaterPairWins) {
    // The key "type" comes twice, with "a" and then "c". The table must hold it once, with "c".
    TomlTable t = frontmatter_table({{"type", "a"}, {"alpha", "b"}, {"type", "c"}});
    EXPECT_EQ(t, (TomlTable{{"alpha", TomlValue("b")}, {"type", TomlValue("c")}}));
}

}  // namespace
}  // namespace pelmarin
