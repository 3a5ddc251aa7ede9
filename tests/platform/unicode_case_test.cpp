/*
 * Checks lowercase_text on UTF-8 strings spelled out as bytes, pairing each input with the exact
 * output expected.
 */
#include "platform/unicode_case.hpp"

#include <gtest/gtest.h>

namespace pelmarin::platform {
namespace {

TEST(LowercaseText, FoldsLettersOfEveryScriptAndKeepsInvalidBytes) {
    // The byte 0xFF never occurs in UTF-8; it must pass through unchanged while the letters around
    // it are still lowered. The literal is split there because "B" would otherwise be read as
    // another hex digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Report-2.TXT", "report-2.txt"},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                // ÉTÉ
        {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ
        {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},                  // ΣΟ
        {"\xE6\x96\x87\xE4\xBB\xB6", "\xE6\x96\x87\xE4\xBB\xB6"},  // 文件 has no case
        {"A\xFF" "B", "a\xFF" "b"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(lowercase_text(in), out) << in;
}

}  // namespace
}  // namespace pelmarin::platform
