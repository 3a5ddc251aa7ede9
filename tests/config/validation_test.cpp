/*
 * Checks validate_config, which gathers errors and warnings about a whole configuration instead of
 * stopping at the first, and the two helpers that look for rule targets that do not exist. Small
 * builders make targets, templates and rules that are valid but for the arguments given, so a test
 * shows just the fault it is about. Most comparisons take the complete list of messages, so an
 * extra message or a changed order fails as well as a missing one.
 */
#include "config/validation.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

Target target(const std::string& id, std::optional<std::string> sub = std::nullopt,
              const std::string& status = "active") {
    Target t;
    // Id and name are the same here; tests that need to tell them apart set the name afterwards.
    t.target_id = t.name = id;
    t.root_path = "/vaults/" + id;
    t.default_subfolder = std::move(sub);
    t.status = status;
    return t;
}

TemplateConfig tmpl(const std::string& name, std::optional<std::string> base = std::nullopt) {
    TemplateConfig t;
    t.name = name;
    t.base_template = std::move(base);
    return t;
}

RoutingRuleV2 rule(const std::string& template_name, std::optional<StringList> extension = std::nullopt,
                   std::optional<std::string> target = std::nullopt) {
    // Without an extension or target the rule has no match condition. An extension list that is
    // present but empty is a different case and does count as a condition.
    RoutingRuleV2 r;
    r.template_name = template_name;
    r.extension = std::move(extension);
    r.target = std::move(target);
    return r;
}

StringList many(std::vector<std::string> texts) { return StringList{StringList::Many{std::move(texts)}}; }
StringList one(std::string text) { return StringList{StringList::One{std::move(text)}}; }

TEST(ValidateConfig, EveryMessageInCheckOrder) {
    AppConfig c;
    c.targets = {target("t1", "  "), target("t2", "/abs"), target("t3", "C:\\x"), target("t4", "ok/sub"),
                 target("arch", std::nullopt, "archived")};
    // Names are trimmed before they are compared, so " notes " repeats "notes". A base_template is
    // taken as written: " notes " finds nothing, although a template was given that very name.
    // "child" may inherit from "notes", but "grand" may not inherit from "child", which has a base
    // itself.
    c.templates = {tmpl("notes"),         tmpl(" "),
                   tmpl(" notes "),       tmpl("child", "notes"),
                   tmpl("self", "self"),  tmpl("orphan", "gone"),
                   tmpl("grand", "child"), tmpl("spaced", " notes ")};
    // A missing target in this list gives a warning alone, while ghost2 in routing_rules below
    // gives an error and a warning. The archived target "arch" counts as present in both lists.
    c.routing = {RoutingRule{{"md"}, "ghost1"}, RoutingRule{{""}, "arch"}};
    c.routing_rules = {
        rule("notes", many({"md", " "}), "ghost2"),
        rule(" nope "),
        rule("notes", many({}), "arch"),  // matches nothing, but counts as a condition
        rule("notes", one("")),
    };
    const ValidationReport report = validate_config(c);
    // Errors run from targets through templates to routing rules. Within the first rule the empty
    // extension comes before the missing target.
    EXPECT_EQ(report.errors, (std::vector<std::string>{
                                 "target 't1' has an empty default_subfolder",
                                 "target 't2' default_subfolder must be relative",
                                 "target 't3' default_subfolder must be relative",
                                 "template name cannot be empty",
                                 "duplicate template name 'notes'",
                                 "template 'self' cannot inherit from itself",
                                 "template 'orphan' references missing base_template 'gone'",
                                 "template 'grand' uses nested inheritance through 'child'",
                                 "template 'spaced' references missing base_template ' notes '",
                                 "routing rule for template 'notes' has an empty extension",
                                 "routing rule references missing target 'ghost2'",
                                 "routing rule references missing template ' nope '",
                                 "routing rule for template 'notes' has an empty extension",
                             }));
    EXPECT_EQ(report.warnings, (std::vector<std::string>{
                                   "routing rule references missing target 'ghost1'",
                                   "routing rule references missing target 'ghost2'",
                                   "routing rule for template ' nope ' has no match conditions and will match broadly",
                               }));
    EXPECT_FALSE(report.is_valid());
    // Leaving out the last warning, the one about a broad match, leaves ghost1 and ghost2, which
    // the helper must return with the same wording and order.
    EXPECT_EQ(missing_rule_targets(c), (std::vector<std::string>(report.warnings.begin(), report.warnings.end() - 1)));
}

TEST(ValidateConfig, NoTargets) {
    const ValidationReport report = validate_config(AppConfig{});
    // An empty configuration yields this one error and nothing else.
    EXPECT_EQ(report.errors, std::vector<std::string>{"no targets configured"});
    EXPECT_TRUE(report.warnings.empty());
}

TEST(ValidateConfig, DefaultSubfolder) {
    const char* const kEmpty = "target 't' has an empty default_subfolder";
    const char* const kAbsolute = "target 't' default_subfolder must be relative";
    const char* const kEscapes = "target 't' default_subfolder escapes target root";
    const char* const kNul = "target 't' default_subfolder holds a NUL character";
    // "inbox/..today" passes because ".." counts only as a whole path part. "inbox/.." is refused
    // although it leads back to the root itself and not above it. Texts with a NUL are given their
    // length, as a plain literal would end there.
    const struct {
        std::string sub;
        std::string error;  // empty: none
    } cases[] = {
        {"", kEmpty},
        {" \t", kEmpty},
        {"inbox/today", ""},
        {"inbox/..today", ""},
        {"/srv/notes", kAbsolute},
        {"C:\\notes", kAbsolute},
        {"c:/notes", kAbsolute},
        {"\\\\server\\share\\notes", kAbsolute},
        {"\\\\?\\C:\\notes", kAbsolute},
        // What the copy step would refuse is an error already: no item could ever use it.
        {"../up", kEscapes},
        {"../../escape", kEscapes},
        {"inbox/..", kEscapes},
        {"\\notes", kEscapes},
        {"C:notes", kEscapes},
        // The system would take the text only up to the NUL: "..\0x" names "..".
        {std::string("..\0x", 4), kNul},
        {std::string("a\0b", 3), kNul},
    };
    for (const auto& c : cases) {
        AppConfig config;
        // An empty text still arrives as a subfolder that is set, unlike std::nullopt, so the
        // check for emptiness gets to see it.
        config.targets = {target("t", c.sub)};
        const auto errors = validate_config(config).errors;
        EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error}) << c.sub;
    }
}

TEST(ValidateConfig, RootPathMustBeAbsolute) {
    const std::string error = "target 'Vault' root_path must be an absolute path";
    const struct {
        // The accepted root is built from the temporary folder, which is absolute on whatever
        // platform the test runs.
        std::filesystem::path root;
        bool refused;
    } cases[] = {
        {"", true},
        {"rel/dir", true},
        {"./vault", true},
        {std::filesystem::temp_directory_path() / "vault", false},
    };
    for (const auto& c : cases) {
        AppConfig config;
        config.targets = {target("vault")};
        // The name now differs from the id "vault", which shows that the message quotes the name.
        config.targets[0].name = "Vault";
        config.targets[0].root_path = c.root;
        // Archived targets count too: undo still reaches their copies through the root.
        for (const std::string status : {"active", "archived"}) {
            config.targets[0].status = status;
            const auto errors = validate_config(config).errors;
            EXPECT_EQ(errors, c.refused ? std::vector<std::string>{error} : std::vector<std::string>{})
                << c.root << ' ' << status;
        }
    }
}

// A NUL cuts a path short for every system call, so a copy would be stored elsewhere than the
// configuration says ("..\0x" names ".."): the root and the template's subfolder are errors too.
TEST(ValidateConfig, NulCharactersInRootsAndTemplateSubfolders) {
    AppConfig config;
    config.targets = {target("vault")};
    // The length of 11 counts the NUL and the x after it; without it the root would be plain
    // "/vaults/v" and bring no error.
    config.targets[0].root_path = std::string("/vaults/v\0x", 11);
    config.templates = {tmpl("plain"), tmpl("cut")};
    config.templates[0].subfolder = "inbox";
    config.templates[1].subfolder = std::string("..\0x", 4);
    EXPECT_EQ(validate_config(config).errors,
              (std::vector<std::string>{"target 'vault' root_path holds a NUL character",
                                        "template 'cut' subfolder holds a NUL character"}));
}

TEST(RuleTargetMissing, ArchivedIsNotMissingAndCaseCounts) {
    AppConfig c;
    c.targets = {target("a", std::nullopt, "archived")};
    // Id and name now differ, so the checks show that a rule may use either one. Neither letter
    // case nor a trailing space is forgiven: "alpha" and "a " both count as missing.
    c.targets[0].name = "Alpha";
    EXPECT_FALSE(rule_target_missing(c, "a"));
    EXPECT_FALSE(rule_target_missing(c, "Alpha"));
    EXPECT_TRUE(rule_target_missing(c, "alpha"));
    EXPECT_TRUE(rule_target_missing(c, "a "));
}

}  // namespace
}  // namespace pelmarin
