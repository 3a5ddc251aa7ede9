/*
 * Pins down the condition language of the if blocks at three levels: whole texts through
 * render_conditionals, single conditions through evaluate_condition and raw tokens through
 * tokenize_condition. A condition that cannot be tokenized or parsed counts as false, so its else
 * part is used, while a block without its closing tag stays in the text as it was written. The
 * expected results rest on the values of sample_context.
 */
#include "processor/template/condition.hpp"

#include <gtest/gtest.h>

#include "processor/template/render.hpp"
#include "processor/template/template_test_context.hpp"

namespace pelmarin {
namespace {

using testing::sample_context;

struct BlockCase {
    const char* text;
    const char* expected;
};

// Names the context does not know read as empty text, which makes a == a a handy true condition
// and x == "" true as well. The sample's 2000 bytes give file_size_kb 2, so > 1 holds and > 9 does
// not. A literal past the signed 64-bit maximum 9223372036854775807 breaks the condition, even
// though 2 is smaller. Ordering a number against a quoted text breaks it too, while == falls back
// to comparing text.
TEST(ConditionalBlocks, RenderAsTheTableSays) {
    // And binds tighter than or: with "md", the pdf test && a == a || size >= 2 is true through
    // its last part, and parentheses around the or make it false. Only the first else of a block
    // splits it; a second one is plain text of the else part. An else or closing tag belongs to
    // the innermost open block.
    const BlockCase cases[] = {
        {R"({{#if file_size_kb > 1}}big{{/if}})", "big"},
        {R"({{#if file_size_kb > "1"}}big{{/if}})", ""},
        {R"({{#if source_path contains "X.MD"}}y{{/if}})", ""},
        {R"({{#if source_path contains "x.md"}}y{{/if}})", "y"},
        {R"({{#if sha256 contains ""}}y{{/if}})", "y"},
        {R"({{#if (file_ext == "md"}}x{{#else}}y{{/if}})", "y"},
        {R"({{#if file_ext}}x{{/if}})", ""},
        {R"({{#if file_ext == "md" file_ext}}x{{/if}})", ""},
        {R"({{#if file_size_kb < 99999999999999999999}}x{{/if}})", ""},
        {R"({{#if file_size_kb < 9223372036854775807}}x{{/if}})", "x"},
        {R"({{#if file_size_kb > 0}}A{{#if file_ext == "md"}}B{{#else}}C{{/if}}{{#else}}D{{/if}})", "AB"},
        {R"({{#if file_size_kb > 9}}A{{#if file_ext == "md"}}B{{#else}}C{{/if}}{{#else}}D{{/if}})", "D"},
        {R"({{#if x == ""}}A{{#else}}B{{#else}}C{{/if}})", "A"},
        {R"({{#if x != ""}}A{{#else}}B{{#else}}C{{/if}})", "B{{#else}}C"},
        {R"(pre {{#if file_ext == "md"}}no close {{#if a == a}}z{{/if}})",
         R"(pre {{#if file_ext == "md"}}no close {{#if a == a}}z{{/if}})"},
        {R"({{#if file_ext == "md"}}no close)", R"({{#if file_ext == "md"}}no close)"},
        {R"({{#if a == a || file_ext == "pdf"}}yes{{/if}})", "yes"},
        {R"({{#if file_ext == "pdf" && a == a || file_size_kb >= 2}}yes{{/if}})", "yes"},
        {R"({{#if file_ext == "pdf" && (a == a || file_size_kb >= 2)}}yes{{#else}}no{{/if}})", "no"},
        // Integers compare as numbers, an Integer and a Text as text.
        {R"({{#if file_size_kb == 002}}y{{#else}}n{{/if}})", "y"},
        {R"({{#if file_size_kb == "2"}}y{{#else}}n{{/if}})", "y"},
        {R"({{#if file_size_kb == "02"}}y{{#else}}n{{/if}})", "n"},
        {R"({{#if file_size_kb <= 2 && file_size_kb >= 2 && 1 < 2}}y{{/if}})", "y"},
        // Broken right operands fail the condition even when the left side decides it.
        {R"({{#if a == a || file_size_kb > "1"}}y{{#else}}n{{/if}})", "n"},
        {R"({{#if file_ext == "pdf" && file_ext}}y{{#else}}n{{/if}})", "n"},
        // Tokens: a lone operator character, an unterminated string, -5 as an identifier.
        {R"({{#if file_ext = "md"}}y{{#else}}n{{/if}})", "n"},
        {R"({{#if ! file_ext == "md"}}y{{#else}}n{{/if}})", "n"},
        {R"({{#if file_ext == "md}}y{{#else}}n{{/if}})", "n"},
        {R"({{#if -5 == ""}}y{{#else}}n{{/if}})", "y"},
        {R"({{#if 12ab == ""}}y{{#else}}n{{/if}})", "n"},
        {"{{#if file_ext\u00a0==\t\"md\"\u2003}}y{{#else}}n{{/if}}", "y"},
        {R"({{#if file_ext contains"m"}}y{{/if}})", ""},
        {R"({{#if ()}}y{{#else}}n{{/if}})", "n"},
        {R"({{#if }}y{{#else}}n{{/if}})", "n"},
        // Tags are exact: other case or spacing is plain text.
        {R"({{#IF a == a}}y{{/if}})", R"({{#IF a == a}}y{{/if}})"},
        {R"({{#if a == a}}y{{ /if }})", R"({{#if a == a}}y{{ /if }})"},
        {R"({{#if a == a}})", R"({{#if a == a}})"},
        {R"(a{{#if a == a}}1{{/if}}b{{#if a != a}}2{{/if}}c)", "a1bc"},
    };
    const TemplateContext ctx = sample_context();
    for (const auto& c : cases) EXPECT_EQ(render_conditionals(c.text, ctx), c.expected) << c.text;
}

// The context holds "MD" here, yet the comparison with "md" succeeds because the condition sees
// the lower-cased extension, the same form the placeholder prints.
TEST(ConditionalBlocks, ExtensionIsComparedLowerCased) {
    TemplateContext ctx = sample_context();
    ctx.source_name = "a.MD";
    ctx.file_ext = "MD";
    EXPECT_EQ(render_template_text(R"({{#if file_ext == "md"}}note{{#else}}file{{/if}})", ctx), "note");
}

// The inner a == a is true, as the 50-level case shows, so the false result at 100000 levels comes
// from the depth alone. Nesting must be bounded, since recursion that deep could exhaust the
// stack.
TEST(Condition, DeepParenthesesAreFalseNotACrash) {
    const std::string deep = std::string(100000, '(') + "a == a" + std::string(100000, ')');
    EXPECT_FALSE(evaluate_condition(deep, sample_context()));
    const std::string shallow = std::string(50, '(') + "a == a" + std::string(50, ')');
    EXPECT_TRUE(evaluate_condition(shallow, sample_context()));
}

TEST(Condition, Tokens) {
    using K = ConditionToken::Kind;
    // No spaces separate these tokens, so each must end where the next begins: 12ab splits into
    // the number 12 and the identifier ab, and >=-5 into the operator and the identifier -5.
    const auto tokens = tokenize_condition(R"(a!=b==(12ab>=-5)<="x y"||contains&&z<w>v)");
    ASSERT_TRUE(tokens.has_value());
    // Only identifiers, numbers and strings carry text, strings without their quotes; operators
    // and parentheses leave it empty.
    const std::vector<ConditionToken> want = {
        {K::Ident, "a"}, {K::Ne, ""}, {K::Ident, "b"}, {K::Eq, ""}, {K::LParen, ""}, {K::Num, "12"},
        {K::Ident, "ab"}, {K::Ge, ""}, {K::Ident, "-5"}, {K::RParen, ""}, {K::Le, ""}, {K::Str, "x y"},
        {K::Or, ""}, {K::Contains, ""}, {K::And, ""}, {K::Ident, "z"}, {K::Lt, ""}, {K::Ident, "w"},
        {K::Gt, ""}, {K::Ident, "v"},
    };
    EXPECT_EQ(*tokens, want);
    // An open string or a single | gives no token list at all, not the tokens read so far.
    EXPECT_FALSE(tokenize_condition("\"open").has_value());
    EXPECT_FALSE(tokenize_condition("a | b").has_value());
}

}  // namespace
}  // namespace pelmarin
