/*
 * Checks how find_template picks a template from a list and merges it with the one base it may
 * name. The error cases fix the exact messages and which problem is reported, and the later tests
 * fix what trimming, lookup and merging do to names, subfolders, tags and frontmatter. Inheritance
 * goes one level deep: a base that names a base of its own is refused.
 */
#include "processor/template/find_template.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

// The defaults let a case state only the fields it is about; a missing base differs from an empty
// one.
TemplateConfig tmpl(std::string name, std::optional<std::string> base = std::nullopt,
                    std::optional<std::string> subfolder = std::nullopt, std::vector<std::string> tags = {},
                    TomlTable frontmatter = {}) {
    return TemplateConfig{std::move(name), std::move(base), std::move(subfolder), std::move(tags),
                          std::move(frontmatter)};
}

// The whole list is checked before the lookup, so a blank name fails the search for "notes"
// although "notes" exists. Duplicates are compared trimmed but with case, which lets "Notes" and
// "notes" stand together. An empty base_template in "b" still counts as nested inheritance.
TEST(FindTemplate, LookupAndInheritanceErrors) {
    struct Case {
        std::vector<TemplateConfig> templates;
        std::string name;
        std::string message;
    } cases[] = {
        {{tmpl("notes"), tmpl("  ")}, "notes", "template name cannot be empty"},
        {{tmpl("notes"), tmpl(" notes")}, "notes", "duplicate template name 'notes'"},
        {{tmpl("Notes"), tmpl("notes")}, "other", "template not configured: other"},
        {{tmpl("notes")}, " notes", "template not configured:  notes"},
        {{tmpl("a", "a")}, "a", "template 'a' cannot inherit from itself"},
        {{tmpl("a", "b")}, "a", "template 'a' references missing base_template 'b'"},
        {{tmpl("a", " b"), tmpl("b")}, "a", "template 'a' references missing base_template ' b'"},
        {{tmpl("a", "b"), tmpl("b", "c"), tmpl("c")}, "a", "template 'a' uses nested inheritance through 'b'"},
        {{tmpl("a", "b"), tmpl("b", "")}, "a", "template 'a' uses nested inheritance through 'b'"},
    };
    for (const auto& c : cases) {
        auto found = find_template(c.templates, c.name);
        ASSERT_FALSE(found.ok()) << c.message;
        EXPECT_EQ(found.error().full_message(), c.message);
    }
}

// The configured name " notes" is found as "notes" but is returned with its space, while the
// subfolder comes back trimmed.
TEST(FindTemplate, RegistryUsesTrimmedNamesButLookupsAreExact) {
    auto found = find_template({tmpl(" notes", std::nullopt, " inbox ")}, "notes");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->name, " notes");
    EXPECT_EQ(found->subfolder, "inbox");
    // A child naming its base by the trimmed name finds it.
    auto child = find_template({tmpl("child", " base "), tmpl(" base ", std::nullopt, "x")}, "child");
    // The child asks for " base " with its spaces, but the base is registered as "base", so the
    // lookup misses.
    ASSERT_FALSE(child.ok());
    child = find_template({tmpl("child", "base"), tmpl(" base ", std::nullopt, "x")}, "child");
    ASSERT_TRUE(child.ok()) << child.error().full_message();
    EXPECT_EQ(child->subfolder, "x");
}

// A blank child subfolder clears the base's "inbox", and only an absent one inherits it. Base tags
// come first and keep their spelling: "work " repeats "Work", the blank tag is dropped, and the
// child's "HOME" repeats "home". Frontmatter merges by top-level key only, so the child's "meta"
// replaces the whole table and "b" is gone.
TEST(FindTemplate, ChildOverBase) {
    const TemplateConfig base = tmpl("base", std::nullopt, "inbox", {"Work", "work ", " ", "home"},
                                     TomlTable{{"meta", TomlTable{{"b", 2}}}, {"kind", "base"}});
    struct Case {
        std::optional<std::string> subfolder;
        std::optional<std::string> expected;
    } cases[] = {{" ", std::nullopt}, {std::nullopt, "inbox"}, {" out ", "out"}};
    for (const auto& c : cases) {
        const auto child = tmpl("child", "base", c.subfolder, {"HOME", " x "}, TomlTable{{"meta", TomlTable{{"a", 1}}}});
        auto found = find_template({base, child}, "child");
        ASSERT_TRUE(found.ok()) << found.error().full_message();
        EXPECT_EQ(found->name, "child");
        EXPECT_EQ(found->subfolder, c.expected);
        EXPECT_EQ(found->tags, (std::vector<std::string>{"Work", "home", "x"}));
        EXPECT_EQ(found->frontmatter, (TomlTable{{"meta", TomlTable{{"a", 1}}}, {"kind", "base"}}));
    }
    // Trimming and deduplication apply without a child too: four tags become two.
    auto alone = find_template({base}, "base");
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(alone->tags, (std::vector<std::string>{"Work", "home"}));
}

}  // namespace
}  // namespace pelmarin
