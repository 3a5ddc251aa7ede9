/*
 * Checks that find_too_deep_toml reports the first place where a TOML document goes deeper than
 * 128 levels, and reports nothing for a document within that limit. Small builders make the texts,
 * since the deepest hold 50,000 parts, and a Case pairs one text with the position expected for
 * it. One parameterized test runs over the whole list: dotted keys, headers, arrays and inline
 * tables add levels, while strings and comments must add none.
 */
#include "config/toml_depth.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelmarin {
namespace {

// "a.a.…" of `parts` parts.
std::string dotted(std::size_t parts, const std::string& part = "a") {
    // The first part is placed before the loop so that no dot leads the key; a count of 0
    // therefore gives one part, just as 1 does.
    std::string key = part;
    for (std::size_t i = 1; i < parts; ++i) key += "." + part;
    return key;
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// "a = {a = {… = 1}}" with `levels` keys.
std::string inline_tables(std::size_t levels) {
    // Needs at least 1 level, because levels - 1 is unsigned and would wrap at 0. With 3 levels
    // the text is a = {a = {a = 1}}: two openings and two closings around the innermost key.
    return repeated("a = {", levels - 1) + "a = 1" + repeated("}", levels - 1) + "\n";
}

struct Case {
    const char* what;
    std::string doc;
    std::optional<TextPosition> deep;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name for a parameter
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class TomlDepth : public ::testing::TestWithParam<Case> {};

TEST_P(TomlDepth, FindsTheFirstPlaceBeyondTheLimit) {
    const Case& c = GetParam();
    const std::optional<TextPosition> found = find_too_deep_toml(c.doc);
    // Stops the test on a mismatch, so that below, where found holds a position, c.deep is known
    // to hold one too.
    ASSERT_EQ(found.has_value(), c.deep.has_value());
    if (found) {
        EXPECT_EQ(found->line, c.deep->line);
        EXPECT_EQ(found->column, c.deep->column);
    }
}

// Lines and columns count from 1. After "a = " the 128th bracket stands at column 4 + 128 = 132.
// Each "a = {" takes 5 characters, so the key inside 128 inline tables begins at 128 * 5 + 1 =
// 641.
INSTANTIATE_TEST_SUITE_P(
    Documents, TomlDepth,
    ::testing::Values(
        // A dotted key: part n begins at column 2n - 1.
        Case{"a key of 128 parts", dotted(128) + " = 1\n", std::nullopt},
        Case{"a key of 129 parts", "x = 1\n" + dotted(129) + " = 1\n", TextPosition{2, 257}},
        Case{"a key of 50,000 parts", dotted(50000) + " = 1\n", TextPosition{1, 257}},
        Case{"quoted parts with blanks between", dotted(129, "\"a\"") + " . b = 1\n", TextPosition{1, 513}},
        Case{"a quoted part holding dots is one part", "\"" + dotted(500) + "\" = 1\n", std::nullopt},
        // A table header: part n begins at column 2n.
        Case{"a header of 128 parts", "[" + dotted(128) + "]\n", std::nullopt},
        Case{"a header of 50,000 parts", "[" + dotted(50000) + "]\n", TextPosition{1, 258}},
        Case{"an array of tables of 50,000 parts", "[[" + dotted(50000) + "]]\n", TextPosition{1, 259}},
        Case{"a key below a header of 127 parts", "[" + dotted(127) + "]\nb = 1\n", std::nullopt},
        Case{"a key below a header of 128 parts", "[" + dotted(128) + "]\nb = 1\n", TextPosition{2, 1}},
        Case{"a key in an array of tables of 127 parts", "[[" + dotted(127) + "]]\nb = 1\n", TextPosition{2, 1}},
        Case{"a later header starts from the root again", "[" + dotted(128) + "]\n[b]\nc = 1\n", std::nullopt},
        // Arrays: each one puts its elements a level lower.
        Case{"arrays 127 deep", "a = " + repeated("[", 127) + repeated("]", 127) + "\n", std::nullopt},
        Case{"arrays 128 deep", "a = " + repeated("[", 128) + repeated("]", 128) + "\n", TextPosition{1, 132}},
        Case{"arrays 50,000 deep", "a = " + repeated("[", 50000) + "\n", TextPosition{1, 132}},
        Case{"arrays over several lines", "a = [\n" + repeated("[\n", 200), TextPosition{128, 1}},
        Case{"arrays that close again", "a = [" + repeated("[1, [2]], ", 1000) + "]\n",
             std::nullopt},
        // Inline tables: each key in them a level lower.
        Case{"inline tables 128 deep", inline_tables(128), std::nullopt},
        Case{"inline tables 129 deep", inline_tables(129), TextPosition{1, 641}},
        Case{"inline tables holding dotted keys", "a = {" + dotted(128) + " = 1}\n", TextPosition{1, 260}},
        Case{"a comma starts the next key afresh", "a = {" + repeated(dotted(100) + " = 1, ", 3) + "}\n",
             std::nullopt},
        // Strings and comments hold anything.
        Case{"brackets and dots in strings",
             "a = \"" + repeated("[{.", 1000) + "\"\nb = '" + repeated("[.", 1000) + "'\nc = \"\\\"[[[\"\n",
             std::nullopt},
        Case{"brackets in multi-line strings",
             "a = \"\"\"\n" + repeated("[\n", 500) + "\\\"\"\"\"\"\"\nb = '''" + repeated("[", 500) + "''''\n",
             std::nullopt},
        Case{"a multi-line string ends before the deep part", "a = '''x'''\n" + dotted(129) + " = 1\n",
             TextPosition{2, 257}},
        Case{"dots and brackets in comments", "# " + dotted(1000) + repeated("[", 1000) + "\na = 1 # [[[[\n",
             std::nullopt}));

}  // namespace
}  // namespace pelmarin
