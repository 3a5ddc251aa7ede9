/*
 * Pins down the exact text that the TOML writer produces, from single strings, keys and inline
 * values up to whole documents. The first three tests call free functions that turn one value into
 * text. The last two drive a TomlWriter, which gathers its output call by call and hands it over
 * through text(), so the order of the calls is the order of the lines. Everything is compared as
 * whole strings, which makes spacing, blank lines and key order part of what is tested.
 */
#include "config/toml_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelmarin {
namespace {

TEST(TomlWriter, StringQuotingRules) {
    // Double quotes are the default. Text with a backslash or a double quote goes into single
    // quotes, where nothing needs escaping, unless it also holds an apostrophe or a control
    // character, which a single-quoted TOML string cannot carry; then it returns to double quotes
    // with escapes. The text with a NUL is given its length, 9, because a plain literal would end
    // at the NUL.
    struct Case { std::string text; std::string written; };
    for (const Case& c : {
             Case{"plain text", "\"plain text\""},
             Case{"it's", "\"it's\""},
             Case{"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
             Case{"C:\\Users\\me\\vault", "'C:\\Users\\me\\vault'"},
             Case{"say \"hi\"", "'say \"hi\"'"},
             Case{"it's \\ \"x\"", "\"it's \\\\ \\\"x\\\"\""},
             Case{"two\nlines", "\"two\\nlines\""},
             Case{"C:\\a\r\n", "\"C:\\\\a\\r\\n\""},
             Case{"tab\there", "\"tab\\there\""},
             Case{std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\""},
             Case{"del\x7f", "\"del\\u007F\""},
             Case{"next\xc2\x85line", "\"next\\u0085line\""},
             Case{"\b\f", "\"\\b\\f\""},
             Case{"", "\"\""},
         }) {
        EXPECT_EQ(toml_string_text(c.text), c.written) << c.text;
    }
}

TEST(TomlWriter, KeysAreBareOnlyWhenTomlAllowsIt) {
    // Letters, digits, underscores and hyphens may stand bare. Other keys follow the quoting of
    // strings: a bare a.b would read as two nested keys, and an empty key would leave nothing
    // before the equals sign.
    EXPECT_EQ(toml_key_text("type"), "type");
    EXPECT_EQ(toml_key_text("size_kb-2"), "size_kb-2");
    EXPECT_EQ(toml_key_text("my key"), "\"my key\"");
    EXPECT_EQ(toml_key_text("a.b"), "\"a.b\"");
    EXPECT_EQ(toml_key_text(""), "\"\"");
    EXPECT_EQ(toml_key_text("\xc3\xa9"), "\"\xc3\xa9\"");
    EXPECT_EQ(toml_key_text("a\\b"), "'a\\b'");
}

TEST(TomlWriter, ValueTexts) {
    struct Case { TomlValue value; std::string written; };
    const double inf = std::numeric_limits<double>::infinity();
    // Comparing texts lets nan be tested, which equals nothing as a number, and tells -0.0 from
    // 0.0. Offsets are in minutes: -450 is 7 hours 30 minutes west, written -07:30. Fractions are
    // in nanoseconds with trailing zeros dropped, so 250000000 becomes .25.
    for (const Case& c : {
             Case{TomlValue(int64_t{-42}), "-42"},
             Case{TomlValue(true), "true"},
             Case{TomlValue(1.0), "1.0"},
             Case{TomlValue(0.1), "0.1"},
             Case{TomlValue(-0.0), "-0.0"},
             Case{TomlValue(2.5e-8), "2.5e-08"},
             Case{TomlValue(1e20), "1e+20"},
             Case{TomlValue(123456.789), "123456.789"},
             Case{TomlValue(inf), "inf"},
             Case{TomlValue(-inf), "-inf"},
             Case{TomlValue(std::nan("")), "nan"},
             Case{TomlValue(TomlDateTime{TomlDate{1979, 5, 27}, TomlTime{7, 32, 0, 0}, 0}), "1979-05-27T07:32:00Z"},
             Case{TomlValue(TomlDateTime{TomlDate{1979, 5, 27}, TomlTime{0, 32, 0, 999999000}, -450}),
                  "1979-05-27T00:32:00.999999-07:30"},
             Case{TomlValue(TomlDateTime{TomlDate{2024, 1, 2}, TomlTime{23, 5, 9, 0}, 345}), "2024-01-02T23:05:09+05:45"},
             Case{TomlValue(TomlDateTime{TomlDate{1979, 5, 27}, TomlTime{7, 32, 0, 250000000}, std::nullopt}),
                  "1979-05-27T07:32:00.25"},
             Case{TomlValue(TomlDateTime{TomlDate{987, 12, 31}, std::nullopt, std::nullopt}), "0987-12-31"},
             Case{TomlValue(TomlDateTime{std::nullopt, TomlTime{7, 32, 1, 1}, std::nullopt}), "07:32:01.000000001"},
             Case{TomlValue(TomlArray{}), "[]"},
             Case{TomlValue(TomlArray{TomlValue(1), TomlValue("a"), TomlValue(TomlArray{TomlValue(false)})}), "[1, \"a\", [false]]"},
             Case{TomlValue(TomlTable{}), "{}"},
             Case{TomlValue(TomlTable{{"b", TomlValue(1)}, {"a b", TomlValue(TomlTable{{"x", TomlValue("y")}})}}),
                  "{ \"a b\" = { x = \"y\" }, b = 1 }"},
         }) {
        EXPECT_EQ(toml_inline_value_text(c.value), c.written);
    }
}

TEST(TomlWriter, ArraysOfTwoOrMoreTakeOneLineEach) {
    TomlWriter w;
    // The elements are finished TOML texts, which is why the strings here bring their own quotes.
    w.array("none", {});
    w.array("one", {"\"a\""});
    w.array("two", {"\"a\"", "\"b\""});
    EXPECT_EQ(w.text(),
              "none = []\n"
              "one = [\"a\"]\n"
              "two = [\n"
              "    \"a\",\n"
              "    \"b\",\n"
              "]\n");
}

TEST(TomlWriter, NestedTablesFollowThePlainValues) {
    TomlWriter w;
    w.array_table_header("templates");
    w.value("name", "\"t\"");
    w.table_header("templates.frontmatter");
    // The header was written by the call before; the path passed here serves as the prefix for
    // subtable headers. The plain values b and z must come before [templates.frontmatter.a], since
    // a value after that header would belong to a. Both groups come out sorted by key, and a table
    // inside an array stays inline.
    w.table_body("templates.frontmatter",
                 TomlTable{{"a", TomlValue(TomlTable{{"deep", TomlValue(TomlTable{{"x", TomlValue(1)}})}, {"k", TomlValue(2)}})},
                           {"my key", TomlValue(TomlTable{})},
                           {"z", TomlValue(TomlArray{TomlValue(1), TomlValue(TomlTable{{"q", TomlValue(true)}})})},
                           {"b", TomlValue("text")}});
    EXPECT_EQ(w.text(),
              "[[templates]]\n"
              "name = \"t\"\n"
              "\n"
              "[templates.frontmatter]\n"
              "b = \"text\"\n"
              "z = [\n"
              "    1,\n"
              "    { q = true },\n"
              "]\n"
              "\n"
              "[templates.frontmatter.a]\n"
              "k = 2\n"
              "\n"
              "[templates.frontmatter.a.deep]\n"
              "x = 1\n"
              "\n"
              "[templates.frontmatter.\"my key\"]\n");
}

}  // namespace
}  // namespace pelmarin
