/*
 * Checks the text that placeholders turn into, both in plain strings through render_template_text
 * and inside TOML values through render_frontmatter_value. Conditions are resolved first, then the
 * placeholders in a fixed order, which decides whether inserted text is searched again. The cases
 * start from sample_context and change only the fields they are about.
 */
#include "processor/template/render.hpp"

#include <gtest/gtest.h>

#include "platform/local_time.hpp"
#include "processor/template/template_test_context.hpp"

namespace pelmarin {
namespace {

using testing::sample_context;

// Only the last extension is cut from the name: "archive.tar.gz" gives "archive.tar", while
// ".bashrc" and ".." stay whole. Unknown names and other spacing or case are left as they are.
TEST(Placeholders, FileFacts) {
    struct Case {
        const char* text;
        const char* source_name;
        std::optional<std::string> ext;
        uint64_t size;
        const char* expected;
    } cases[] = {
        {"{{file_name}}{{file_ext}}", "Photo.PNG", "PNG", 10, "Photopng"},
        {"{{file_name}}{{file_ext}}", ".bashrc", std::nullopt, 10, ".bashrc"},
        {"{{file_name}}", "archive.tar.gz", "gz", 10, "archive.tar"},
        {"{{file_name}}|{{file_ext}}", "notes.", "", 10, "notes|"},
        {"{{file_name}}", "Makefile", std::nullopt, 10, "Makefile"},
        {"{{file_name}}", "..", std::nullopt, 10, ".."},
        {"{{file_name}}", "", std::nullopt, 10, ""},
        {"{{file_size_kb}}", "a", std::nullopt, 0, "0"},
        {"{{file_size_kb}}", "a", std::nullopt, 1, "1"},
        {"{{file_size_kb}}", "a", std::nullopt, 1024, "1"},
        {"{{file_size_kb}}", "a", std::nullopt, 1025, "2"},
        {"{{file_size_kb}}", "a", std::nullopt, UINT64_MAX, "18014398509481984"},
        {"{{unknown}} and {{ file_ext }} and {{FILE_EXT}}", "a.md", "md", 1,
         "{{unknown}} and {{ file_ext }} and {{FILE_EXT}}"},
    };
    // Sizes round up to whole units of 1024 bytes, so 1025 gives 2. For UINT64_MAX the result is
    // 2^54; adding 1023 before dividing would wrap around and give 0.
    for (const auto& c : cases) {
        TemplateContext ctx = sample_context();
        ctx.source_name = c.source_name;
        ctx.file_ext = c.ext;
        ctx.file_size = c.size;
        EXPECT_EQ(render_template_text(c.text, ctx), c.expected) << c.text << " / " << c.source_name;
    }
}

TEST(Placeholders, EveryVariable) {
    // The date is expected through local_date_text because it depends on the machine's time zone,
    // while the full timestamp is written with a +00:00 offset.
    const TemplateContext ctx = sample_context();
    EXPECT_EQ(render_template_text("{{imported_at}} {{imported_at_date}} {{source_path}} {{sha256}} {{target_name}} "
                                   "{{batch_id}}",
                                   ctx),
              "2024-03-05T12:34:56.120+00:00 " + platform::local_date_text(ctx.imported_at) + " C:/in/x.md abc123 Main batch-1");
}

// Text put in by one placeholder is searched only by the placeholders after it in the order
// file_name, file_ext, file_size_kb, imported_at, imported_at_date, source_path, sha256,
// target_name, batch_id.
TEST(Placeholders, ReplacedInTheFixedOrder) {
    TemplateContext ctx = sample_context();
    // batch_id comes after file_name in the order, so the inserted placeholder is still replaced.
    ctx.source_name = "a{{batch_id}}b.md";
    EXPECT_EQ(render_template_text("{{file_name}}", ctx), "abatch-1b");
    // A placeholder is not searched for again in its own result, which also keeps this case from
    // looping.
    ctx.source_name = "a{{file_name}}b.md";
    EXPECT_EQ(render_template_text("{{file_name}}", ctx), "a{{file_name}}b");
    // sha256 comes after source_path and is replaced; file_ext has already had its turn and stays.
    ctx.source_path = "/in/{{sha256}}/{{file_ext}}";
    EXPECT_EQ(render_template_text("{{source_path}}", ctx), "/in/abc123/{{file_ext}}");
    ctx.target_name = "{{batch_id}}{{sha256}}";
    EXPECT_EQ(render_template_text("{{target_name}}", ctx), "batch-1{{sha256}}");
    // Conditions run before any placeholder, so an inserted block is never evaluated.
    ctx.batch_id = "{{#if a == a}}x{{/if}}";
    EXPECT_EQ(render_template_text("{{batch_id}}", ctx), "{{#if a == a}}x{{/if}}");
    // The other direction works: a placeholder in the body of a kept block is replaced after the
    // block is resolved.
    EXPECT_EQ(render_template_text("{{#if a == a}}{{file_ext}}{{/if}}", ctx), "md");
}

// Strings are rendered at any depth shown here, in arrays within arrays and in nested tables, but
// table keys are not: the key "{{file_ext}}" survives. Numbers, booleans and dates pass through
// with their types.
TEST(Placeholders, FrontmatterValuesOfEveryKind) {
    const TemplateContext ctx = sample_context();
    const TomlDateTime when{TomlDate{2024, 1, 2}, std::nullopt, std::nullopt};
    const TomlValue value = TomlTable{
        {"s", "{{file_ext}}"},
        {"n", 5},
        {"f", 1.5},
        {"b", true},
        {"d", when},
        {"list", TomlArray{"{{target_name}}", 7, TomlArray{"{{batch_id}}"}}},
        {"t", TomlTable{{"{{file_ext}}", "{{sha256}}"}}},
    };
    const TomlValue expected = TomlTable{
        {"s", "md"},
        {"n", 5},
        {"f", 1.5},
        {"b", true},
        {"d", when},
        {"list", TomlArray{"Main", 7, TomlArray{"batch-1"}}},
        {"t", TomlTable{{"{{file_ext}}", "abc123"}}},
    };
    EXPECT_EQ(render_frontmatter_value(value, ctx), expected);
}

}  // namespace
}  // namespace pelmarin
