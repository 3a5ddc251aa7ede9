/*
 * Checks how a file's path and size lead to a template and a target. It begins with size rounding
 * and extension comparison, goes on to matching against routing_rules, and ends with
 * resolve_route, which combines those rules, the extension list in routing, the default target and
 * the caller's own choices. The two lists treat extensions differently: routing_rules compares
 * entries as written apart from ASCII case, while routing also ignores blanks and a leading dot.
 * Paths and sizes are plain arguments, so the tests create no files.
 */
#include "config/routing.hpp"

#include <gtest/gtest.h>

#include "platform/paths.hpp"

namespace pelmarin {
namespace {

namespace fs = std::filesystem;

// Both helpers pick the StringList alternative explicitly, so that a test decides whether the
// condition is a list, possibly empty, or a single text.
StringList many(std::vector<std::string> texts) { return StringList{StringList::Many{std::move(texts)}}; }
StringList one(std::string text) { return StringList{StringList::One{std::move(text)}}; }

// Sets no condition besides the extension, so a match or a miss can come only from that. Without a
// target the rule chooses just the template.
RoutingRuleV2 by_extension(std::vector<std::string> exts, const std::string& template_name,
                           std::optional<std::string> target = std::nullopt) {
    RoutingRuleV2 r;
    r.extension = many(std::move(exts));
    r.template_name = template_name;
    r.target = std::move(target);
    return r;
}

// The rules a new configuration starts with.
std::vector<RoutingRuleV2> standard_rules() {
    // No extension appears in two of these rules, so their order does not affect the outcome.
    return {
        by_extension({"md", "txt", "org", "rst"}, "notes"),
        by_extension({"pdf", "docx", "xlsx", "pptx", "doc", "xls", "ppt"}, "documents"),
        by_extension({"png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "mp4", "mp3"}, "media"),
        by_extension({"py", "rs", "js", "ts", "go", "java", "c", "cpp", "h", "sh", "sql", "rb", "php"}, "code"),
    };
}

std::string matched_template(const std::vector<RoutingRuleV2>& rules, const fs::path& path, uint64_t size = 10) {
    auto r = match_routing_rule(rules, path, size);
    return r ? r->template_name : "<none>";
}

// A path written with the given separator between its parts.
std::string joined(const std::vector<std::string>& parts, char sep) {
    // A separator is added only once out holds something, so the first part must not be empty:
    // {"", "a"} would give "a" without a leading separator.
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : std::string(1, sep)) + p;
    return out;
}

// A started KiB counts as a whole one: 1025 bytes is one KiB and one byte, hence 2. Zero stays 0.
// The size conditions tested below depend on this rounding.
TEST(SizeInKib, RoundsUp) {
    EXPECT_EQ(size_in_kib(0), 0u);
    EXPECT_EQ(size_in_kib(1), 1u);
    EXPECT_EQ(size_in_kib(1024), 1u);
    EXPECT_EQ(size_in_kib(1025), 2u);
}

TEST(StringListMatches, AsciiCaseOnlyAndEntriesAsWritten) {
    EXPECT_TRUE(string_list_matches(one("PDF"), "pdf"));
    EXPECT_TRUE(string_list_matches(many({"md", "Txt"}), "TXT"));
    // A list without entries matches nothing, not even a file without an extension. An entry "" is
    // needed for that.
    EXPECT_FALSE(string_list_matches(many({}), ""));
    // A dot or a blank in an entry is part of the text to compare, so ".md" does not equal "md",
    // though ".MD" equals ".md".
    EXPECT_FALSE(string_list_matches(one(".md"), "md"));
    EXPECT_FALSE(string_list_matches(one(" md"), "md"));
    EXPECT_TRUE(string_list_matches(one(".MD"), ".md"));
    EXPECT_FALSE(string_list_matches(one("\xC3\x89"), "\xC3\xA9"));  // É is not folded
}

// The extension is what follows the last dot of the final name: "notes.v2.Md" gives "Md", and
// "archive.tar.gz" gives "gz", which no standard rule lists. The leading dot of ".bashrc" does not
// start an extension.
TEST(MatchRoutingRule, StandardRulesByExtension) {
    const auto rules = standard_rules();
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"Report.PDF", "documents"},
        {"inbox/notes.v2.Md", "notes"},
        {"archive.tar.gz", "<none>"},
        {".bashrc", "<none>"},
        {"Makefile", "<none>"},
        {"draft.", "<none>"},
        {"photos/cat.png/", "media"},  // a trailing separator does not hide the name
        {"a.md/..", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(matched_template(rules, c.path), c.expected) << c.path;
}

TEST(MatchRoutingRule, EachCondition) {
    // Builds a list with one rule in which at most one condition is set, so each row of the table
    // tests that condition alone.
    auto rule_with = [](auto set) {
        RoutingRuleV2 r;
        r.template_name = "hit";
        set(r);
        return std::vector<RoutingRuleV2>{r};
    };
    // An entry "" stands for files without an extension. The table expects it to match "Makefile",
    // ".bashrc" and "draft.", but not "a.md".
    const auto no_ext = rule_with([](auto& r) { r.extension = one(""); });
    const auto dotted = rule_with([](auto& r) { r.extension = one(".md"); });
    const auto empty_list = rule_with([](auto& r) { r.extension = many({}); });
    const auto contains = rule_with([](auto& r) { r.file_name_contains = "Invoice"; });
    // An empty text is contained in any name, so this condition excludes nothing.
    const auto contains_empty = rule_with([](auto& r) { r.file_name_contains = ""; });
    const auto gt1 = rule_with([](auto& r) { r.file_size_kb_gt = 1; });
    const auto gt0 = rule_with([](auto& r) { r.file_size_kb_gt = 0; });
    const auto lt2 = rule_with([](auto& r) { r.file_size_kb_lt = 2; });
    const auto nothing = rule_with([](auto&) {});
    const struct {
        const char* what;
        // A reference to one of the vectors above, not a copy, so those must stay alive while the
        // table is in use.
        const std::vector<RoutingRuleV2>& rules;
        const char* path;
        uint64_t size;
        bool matches;
    } cases[] = {
        {"empty entry, no extension", no_ext, "Makefile", 1, true},
        {"empty entry, dotfile", no_ext, ".bashrc", 1, true},
        {"empty entry, trailing dot", no_ext, "draft.", 1, true},
        {"empty entry, extension", no_ext, "a.md", 1, false},
        {"dotted entry", dotted, "a.md", 1, false},
        {"empty list", empty_list, "a.md", 1, false},
        {"name contains", contains, "dir/2024-INVOICE-3.pdf", 1, true},
        {"only the name is searched", contains, "invoices/a.pdf", 1, false},
        {"empty contains", contains_empty, "a", 1, true},
        {"1025 bytes > 1 KiB", gt1, "a", 1025, true},
        {"1024 bytes > 1 KiB", gt1, "a", 1024, false},
        {"empty file > 0 KiB", gt0, "a", 0, false},
        {"1025 bytes < 2 KiB", lt2, "a", 1025, false},
        {"1024 bytes < 2 KiB", lt2, "a", 1024, true},
        {"no conditions", nothing, "anything.bin", 0, true},
    };
    // The size limits are strict and apply to the rounded size. 1025 bytes count as 2 KiB, which
    // is greater than 1 but not less than 2. 1024 bytes count as 1 KiB, which is less than 2 but
    // not greater than 1.
    for (const auto& c : cases)
        EXPECT_EQ(match_routing_rule(c.rules, c.path, c.size).has_value(), c.matches) << c.what;
}

TEST(MatchRoutingRule, FirstMatchingEntryWins) {
    RoutingRuleV2 small;
    small.template_name = "small";
    small.extension = one("md");
    small.file_size_kb_lt = 4;
    const std::vector<RoutingRuleV2> rules = {small, by_extension({"md"}, "any-md"), RoutingRuleV2{}};
    EXPECT_EQ(matched_template(rules, "a.md", 100), "small");
    EXPECT_EQ(matched_template(rules, "a.md", 10000), "any-md");
    EXPECT_EQ(matched_template(rules, "a.txt", 100), "");
}

TEST(MatchRoutingRule, SourceFolderPattern) {
    // The patterns below are written with '/', yet must match paths that use the platform's own
    // separator. A path written with the other one must not match.
    const char sep = platform::native_separator();
    const char other = sep == '/' ? '\\' : '/';
    auto rule_for = [](const std::string& pattern) {
        RoutingRuleV2 r;
        r.template_name = "hit";
        r.source_folder = pattern;
        return std::vector<RoutingRuleV2>{r};
    };
    // The final * also spans several path parts, so "sub" and "b.txt" below Downloads match. The
    // separator before it has to be present, which is why the folder's own path does not match.
    const auto downloads = rule_for("C:/Users/*/Downloads/*");
    // Without a wildcard the pattern covers exactly this path, in any letter case, and not the
    // files below it.
    const auto exact = rule_for("C:/Users/me/Downloads");
    const struct {
        const char* what;
        const std::vector<RoutingRuleV2>& rules;
        std::string path;
        bool matches;
    } cases[] = {
        {"file below", downloads, joined({"c:", "users", "me", "downloads", "a.md"}, sep), true},
        {"deeper file", downloads, joined({"C:", "Users", "me", "Downloads", "sub", "b.txt"}, sep), true},
        {"the folder itself", downloads, joined({"C:", "Users", "me", "Downloads"}, sep), false},
        {"other separator", downloads, joined({"C:", "Users", "me", "Downloads", "a.md"}, other), false},
        {"exact, any case", exact, joined({"c:", "USERS", "Me", "downloads"}, sep), true},
        {"exact, below", exact, joined({"c:", "users", "me", "downloads", "a.md"}, sep), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_routing_rule(c.rules, c.path, 1).has_value(), c.matches) << c.what << ": " << c.path;
}

TemplateConfig tmpl(const std::string& name) {
    TemplateConfig t;
    t.name = name;
    return t;
}

// The id and the name are equal here, so these tests do not tell a lookup by id from one by name.
Target target(const std::string& id, const std::string& status = "active") {
    Target t;
    t.target_id = t.name = id;
    t.root_path = "/vaults/" + id;
    t.status = status;
    return t;
}

TEST(SelectTemplate, RuleTemplateElseFirstTemplate) {
    AppConfig c;
    // The order matters: "inbox" comes first and is therefore the template used when no rule
    // matches.
    c.templates = {tmpl("inbox"), tmpl("notes"), tmpl("documents")};
    c.routing_rules = standard_rules();
    auto name_of = [&](const char* path) {
        auto t = select_template(c, path, 10);
        return t ? t->name : "<none>";
    };
    EXPECT_EQ(name_of("Report.PDF"), "documents");
    EXPECT_EQ(name_of("archive.tar.gz"), "inbox");
    EXPECT_EQ(name_of("cat.png"), "<none>");  // "media" does not exist: no fallback
    // With no templates left there is nothing to fall back on, so the result is empty.
    c.templates.clear();
    EXPECT_EQ(name_of("archive.tar.gz"), "<none>");
}

TEST(RouteTargetByExtension, Table) {
    AppConfig c;
    c.targets = {target("main"), target("docs"), target("arch", "archived")};
    // The entry " .PDF " must match "a.pdf", so blanks, a leading dot and letter case are ignored
    // in this list. The entry "" catches "draft." but not ".bashrc", which has no extension and
    // goes to the first target.
    c.routing = {RoutingRule{{" .PDF ", "Md"}, "docs"}, RoutingRule{{"gz"}, "arch"}, RoutingRule{{"x"}, "ghost"},
                 RoutingRule{{""}, "docs"}};
    const struct {
        const char* path;
        std::string id_or_error;
    } cases[] = {
        {"a.pdf", "docs"},
        {"b.MD", "docs"},
        {"c.txt", "main"},
        {".bashrc", "main"},
        {"draft.", "docs"},  // an empty extension is an extension: key "."
        {"x.tar.gz", "Target 'arch' is archived and cannot be used."},
        {"y.X", "target not configured: ghost"},
    };
    // A rule that matches but names an archived or unknown target is an error. The file is not
    // quietly sent to the default target instead.
    for (const auto& k : cases) {
        auto r = route_target_by_extension(c, k.path);
        EXPECT_EQ(r.ok() ? r->target_id : r.error().full_message(), k.id_or_error) << k.path;
    }
    // The default is the first target whatever its status. Although "docs" is active and next in
    // the list, an archived "main" gives an error and is not skipped.
    c.targets[0].status = "archived";
    auto r = route_target_by_extension(c, "c.txt");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full_message(), "Target 'main' is archived and cannot be used.");
    c.targets.clear();
    EXPECT_EQ(route_target_by_extension(c, "c.txt").error().full_message(), "no import target configured");
}

// A target given by the caller switches the rules off, so "Report.PDF" sent to "docs" gets no
// template. A given template replaces only the rule's template: with "media" the result still
// reports "documents" as rule_template. Without a given target, the matching rule's target comes
// first, then the routing list, then the first target, as "pic.png", "a.md" and "a.txt" show.
TEST(ResolveRoute, Table) {
    AppConfig c;
    c.targets = {target("main"), target("docs"), target("arch", "archived")};
    c.templates = {tmpl("notes"), tmpl("documents"), tmpl("media")};
    c.routing_rules = {by_extension({"pdf"}, "documents"), by_extension({"png"}, "media", "docs"),
                       by_extension({"gz"}, "notes", "arch"), by_extension({"bin"}, "notes", "ghost")};
    c.routing = {RoutingRule{{"md"}, "docs"}};
    using Opt = std::optional<std::string>;
    const Opt none;
    const struct {
        const char* path;
        Opt target;
        Opt template_name;
        // Holds the expected target id or, for a failing row, the full message. With both "ghost"
        // and "Notes" given, the message is about the target, so the target's error takes
        // precedence over the template's.
        std::string target_or_error;
        Opt expected_template;
        Opt expected_rule_template;
    } cases[] = {
        {"Report.PDF", none, none, "main", "documents", "documents"},
        {"pic.png", none, none, "docs", "media", "media"},
        {"a.md", none, none, "docs", none, none},
        {"a.txt", none, none, "main", none, none},
        {"archive.tar.gz", none, none, "Target 'arch' is archived and cannot be used.", none, none},
        {"blob.bin", none, none, "target not configured: ghost", none, none},
        {"Report.PDF", "docs", none, "docs", none, none},
        {"pic.png", "main", "notes", "main", "notes", none},
        {"Report.PDF", none, "media", "main", "media", "documents"},
        {"Report.PDF", none, "Notes", "template not found: Notes", none, none},
        {"Report.PDF", "arch", none, "Target 'arch' is archived and cannot be used.", none, none},
        {"Report.PDF", "ghost", "Notes", "target not configured: ghost", none, none},
    };
    for (const auto& k : cases) {
        auto r = resolve_route(c, k.path, 10, k.target, k.template_name);
        const std::string what = std::string(k.path) + " " + k.target.value_or("-") + " " + k.template_name.value_or("-");
        // A failed result has no route to read, so the loop moves on here. The template columns of
        // such rows are not compared.
        if (!r.ok()) {
            EXPECT_EQ(r.error().full_message(), k.target_or_error) << what;
            continue;
        }
        EXPECT_EQ(r->target.target_id, k.target_or_error) << what;
        EXPECT_EQ(r->template_name, k.expected_template) << what;
        EXPECT_EQ(r->rule_template, k.expected_rule_template) << what;
    }
}

}  // namespace
}  // namespace pelmarin
