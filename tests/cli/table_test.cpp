/*
 * Checks the text layout behind the console listings and the JSON printing. Widths are counted in
 * Unicode scalar values, not in bytes or screen columns: char_count defines that measure,
 * truncate_cell cuts by it, and the row and header formatters pad by it. The JSON cases fix key
 * order, indentation and the handling of invalid UTF-8.
 */
#include "cli/table.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pelmarin::cli {
namespace {

TEST(Table, CharCountCountsScalarValues) {
    EXPECT_EQ(char_count(""), 0u);
    EXPECT_EQ(char_count("abc"), 3u);
    EXPECT_EQ(char_count("日本語"), 3u);
    EXPECT_EQ(char_count("a😀b"), 3u);
    EXPECT_EQ(char_count("a\xff" "b"), 3u);      // a stray byte is one character
    EXPECT_EQ(char_count("\xe6\x97"), 2u);        // a cut-off sequence: each byte alone
    EXPECT_EQ(char_count("\xed\xa0\x80"), 3u);    // an encoded surrogate is not a scalar value
}

// The three dots count towards the width: 13 characters at width 12 keep the first 9 and add
// "...". A text of exactly 12 stays whole.
TEST(Table, TruncateCellCutsToExactlyTheWidth) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string expected;
    };
    const std::string id40(40, 'a');
    const std::vector<Case> cases = {
        {"short", 12, "short"},
        {"exactly12chr", 12, "exactly12chr"},
        {"thirteen chrs", 12, "thirteen ..."},
        {id40, 36, std::string(33, 'a') + "..."},
        {"partially_undone", 18, "partially_undone"},
        {"文件名文件名文件名文件名文件名", 12, "文件名文件名文件名..."},
        {"😀😀😀😀😀😀😀😀😀😀😀😀😀", 12, "😀😀😀😀😀😀😀😀😀..."},
    };
    for (const Case& c : cases) {
        const std::string cut = truncate_cell(c.text, c.width);
        EXPECT_EQ(cut, c.expected) << c.text;
        EXPECT_LE(char_count(cut), c.width);
    }
}

TEST(Table, RowsPadCutAndLeaveTheLastCellAlone) {
    // Each column gives a width, an alignment and whether longer text may be cut. The row has one
    // cell more than there are columns, and that last cell is printed as it is.
    const std::vector<TableColumn> columns = {{6, Align::Left, true}, {5, Align::Right, false}};
    const std::vector<std::string> row = {"abcdefgh", "42", "tail"};
    // "42" is padded to five characters after the two-space separator, which makes five blanks in
    // a row.
    EXPECT_EQ(format_table_row(columns, row), "abc...     42  tail");

    // A count wider than its column widens it instead of being cut; the last cell is not filled.
    const std::vector<std::string> wide = {"ab", "1234567", ""};
    // The separator is still written before the empty last cell, so the line ends in two spaces.
    EXPECT_EQ(format_table_row(columns, wide), "ab      1234567  ");

    const std::vector<std::string> multibyte = {"日本", "7", "x"};
    // Two characters get four blanks of padding although they take six bytes.
    EXPECT_EQ(format_table_row(columns, multibyte), "日本          7  x");
}

TEST(Table, BatchHeaderLayout) {
    const std::vector<TableColumn> columns = {
        {36, Align::Left, true}, {18, Align::Left, true}, {5, Align::Right, false}, {12, Align::Left, true}};
    const std::vector<std::string> headers = {"batch_id", "status", "items", "target", "created_at"};
    char expected[200];
    // The headers are ASCII, so printf's byte widths agree with character counts here.
    std::snprintf(expected, sizeof expected, "%-36s  %-18s  %5s  %-12s  %s", "batch_id", "status", "items", "target",
                  "created_at");
    EXPECT_EQ(format_table_header(columns, headers), expected);
}

TEST(Table, PrettyJsonKeepsInsertionOrderAndTwoSpaceIndent) {
    // Plain nlohmann::json would sort the keys by name; ordered_json keeps them as inserted.
    nlohmann::ordered_json record;
    record["batch_id"] = "b";
    record["status"] = "queued";
    record["source_count"] = 2;
    record["stored_path"] = nullptr;
    EXPECT_EQ(pretty_json(nlohmann::ordered_json::array({record})),
              "[\n  {\n    \"batch_id\": \"b\",\n    \"status\": \"queued\",\n    \"source_count\": 2,\n"
              "    \"stored_path\": null\n  }\n]");
    EXPECT_EQ(pretty_json(nlohmann::json::array()), "[]");
}

TEST(Table, PrettyJsonReplacesInvalidUtf8InsteadOfThrowing) {
    nlohmann::ordered_json record;
    record["source_path"] = std::string("/tmp/a\xff.txt");
    // By default dump throws on invalid UTF-8; here the stray byte becomes U+FFFD, the bytes EF BF
    // BD.
    EXPECT_EQ(pretty_json(record), "{\n  \"source_path\": \"/tmp/a\xef\xbf\xbd.txt\"\n}");
}

}  // namespace
}  // namespace pelmarin::cli
