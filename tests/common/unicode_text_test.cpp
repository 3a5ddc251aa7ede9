#include "common/unicode_text.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"  docs \t\n", "docs"},
        {"\xC2\xA0" "docs" "\xE3\x80\x80", "docs"},   // no-break space, ideographic space
        {"\xE2\x80\x83" "a b" "\xE2\x80\xA8", "a b"},  // em space, line separator; inner blank kept
        {" \xC3\xA9 ", "\xC3\xA9"},                    // é is not white space
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},      // zero-width space is not White_Space
        {" \xFF ", "\xFF"},                            // invalid byte is kept, blanks around it go
        {" \t ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lowercase("Report.PDF \xC3\x89"), "report.pdf \xC3\x89");  // É stays
    EXPECT_TRUE(ascii_iequals("PdF", "pdf"));
    EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(ascii_iequals("md", "md "));
}

}  // namespace
}  // namespace pelmarin
