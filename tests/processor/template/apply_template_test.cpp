/*
 * Checks how a resolved template is filled in from a context and how extra tags join it. The
 * extras take two routes with different rules: merge_tags trims them into the tag list, while the
 * frontmatter's "tags" array takes them with their spaces intact.
 */
#include "processor/template/apply_template.hpp"

#include <gtest/gtest.h>

#include "processor/template/tags.hpp"
#include "processor/template/template_test_context.hpp"

namespace pelmarin {
namespace {

using testing::sample_context;
using Tags = std::vector<std::string>;

// Base tags stay even when they repeat each other. Of the extras, " HOME " is trimmed and makes
// "home" a duplicate, "WORK" matches the base, and U+3000 trims to nothing and is dropped.
TEST(MergeTags, BaseKeptExtrasTrimmedAndDeduplicated) {
    EXPECT_EQ(merge_tags({"Work", "work", "Work"}, {" HOME ", "home", "x", "WORK", "\u3000", "\u00a0y\u2003"}),
              (Tags{"Work", "work", "Work", "HOME", "x", "y"}));
    // Only ASCII letters fold: "É" and "é" stay two tags.
    EXPECT_EQ(merge_tags({}, {"\u00c9", "\u00e9"}), (Tags{"\u00c9", "\u00e9"}));
}

// An existing array is deduplicated without regard to ASCII case, but the integer 1 and the text
// "1" stay apart. With no array to merge into, the extras go in as given, so "A" and "a" both
// stay. Placeholders are rendered first: "{{file_ext}}" becomes "md", and the extra "MD" then
// counts as a duplicate.
TEST(ApplyTemplate, ExtraTagsEnterTheFrontmatterTagsArray) {
    struct Case {
        std::optional<TomlValue> tags_field;  // the template's frontmatter "tags", if any
        Tags extra;
        std::optional<TomlValue> expected;
    } cases[] = {
        {TomlArray{"a"}, {"A", "a"}, TomlArray{"a"}},
        {std::nullopt, {"A", "a"}, TomlArray{"A", "a"}},
        {TomlArray{"1", 1, "x", "X"}, {"1", " 2 "}, TomlArray{"1", 1, "x", " 2 "}},
        {TomlArray{1}, {"1"}, TomlArray{1, "1"}},
        {TomlValue("not a list"), {"a"}, TomlArray{"a"}},
        {TomlArray{"{{file_ext}}"}, {"MD"}, TomlArray{"md"}},
        {TomlArray{"a"}, {}, TomlArray{"a"}},
        {std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The template's own tag "own" must not show up in the frontmatter array.
        ResolvedTemplate tmpl{"t", {"own"}, std::nullopt, {}};
        if (c.tags_field) tmpl.frontmatter.emplace("tags", *c.tags_field);
        const auto applied = apply_template(tmpl, sample_context(), c.extra);
        const auto found = applied.frontmatter.find("tags");
        if (!c.expected) {
            // No field and no extras must leave the key out, not add an empty array.
            EXPECT_EQ(found, applied.frontmatter.end());
        } else {
            ASSERT_NE(found, applied.frontmatter.end());
            EXPECT_EQ(found->second, *c.expected);
        }
    }
}

TEST(ApplyTemplate, RendersEveryText) {
    ResolvedTemplate tmpl{"notes", {"{{file_ext}}", "MD"}, " {{target_name}}/{{file_name}} ",
                          TomlTable{{"source", "{{source_path}}"}, {"n", 3}}};
    const auto applied = apply_template(tmpl, sample_context(), {" md ", "extra"});
    EXPECT_EQ(applied.name, "notes");
    // The rendered "md" and the literal "MD" both belong to the base and stay; the extra " md "
    // trims to a duplicate of them.
    EXPECT_EQ(applied.tags, (Tags{"md", "MD", "extra"}));
    EXPECT_EQ(applied.subfolder, " Main/x ");
    EXPECT_EQ(applied.frontmatter,
              (TomlTable{{"source", "C:/in/x.md"}, {"n", 3}, {"tags", TomlArray{" md ", "extra"}}}));
    tmpl.subfolder.reset();
    EXPECT_EQ(apply_template(tmpl, sample_context(), {}).subfolder, std::nullopt);
}

TEST(TagsToTomlValues, Unchanged) {
    EXPECT_EQ(tags_to_toml_values({" a ", "a", ""}), (TomlArray{" a ", "a", ""}));
}

}  // namespace
}  // namespace pelmarin
