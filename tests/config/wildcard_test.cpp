#include "config/wildcard.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

TEST(WildcardMatch, Table) {
    const struct {
        const char* pattern;
        const char* subject;
        bool matches;
    } cases[] = {
        {"c:\\users\\*\\downloads\\*", "c:\\users\\me\\downloads\\a.md", true},
        {"c:\\users\\*\\downloads\\*", "c:\\users\\me\\downloads\\sub\\b.txt", true},  // * crosses separators
        {"c:\\users\\*\\downloads\\*", "c:\\users\\me\\downloads", false},
        {"c:\\users\\*\\downloads\\*", "c:\\users\\me\\downloads\\", true},
        {"a?c", "abc", false},  // "?" is literal
        {"a?c", "a?c", true},
        {"*", "", true},
        {"**", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*", "", false},
        {"*b", "aab", true},
        {"*ab*ab", "xabyabab", true},  // backtracks to the last star
        {"a*b", "a*b", true},          // a star in the subject equals the pattern's star
        {"a*b*c", "abbbc", true},
        {"abc", "abcd", false},
        {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},  // characters, not bytes
        {"\xC3\xA9", "\xC3\x89", false},           // case counts here; callers fold ASCII only
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcard_match(c.pattern, c.subject), c.matches) << c.pattern << " vs " << c.subject;
}

}  // namespace
}  // namespace pelmarin
