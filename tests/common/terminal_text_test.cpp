#include "common/terminal_text.hpp"

#include <gtest/gtest.h>

namespace pelmarin {
namespace {

TEST(TerminalText, EscapesEveryControlAndFormatCharacter) {
    struct Case {
        std::string in, expected;
    };
    const std::vector<Case> cases = {
        {"plain name.md", "plain name.md"},
        {"red\x1b[31mname", "red\\u{1b}[31mname"},
        {"two\nlines\r\tand\b", "two\\nlines\\r\\tand\\u{8}"},
        {std::string("nul\0byte", 8), "nul\\0byte"},
        {"del\x7f", "del\\u{7f}"},
        // U+009B is CSI on terminals that obey C1 controls; U+00A0 is printable.
        {"csi\xc2\x9b" "2J", "csi\\u{9b}2J"},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
        {"C:\\Users\\me\\a.md", "C:\\Users\\me\\a.md"},
        {"caf\xc3\xa9 \xe6\x96\x87", "caf\xc3\xa9 \xe6\x96\x87"},
        {"bad\x9b" "byte", "bad\xef\xbf\xbd" "byte"},
        // Format characters: a right-to-left override shows "a\u202Edm.exe" as "aexe.md", a
        // joiner or a byte order mark hides in the name; all are escaped like control characters.
        {"a\xe2\x80\xae" "dm.exe", "a\\u{202e}dm.exe"},
        {"x\xe2\x80\x8dy\xef\xbb\xbfz\xe2\x81\xa6", "x\\u{200d}y\\u{feff}z\\u{2066}"},
        {"soft\xc2\xad" "hyphen", "soft\\u{ad}hyphen"},
    };
    for (const auto& c : cases) EXPECT_EQ(terminal_text(c.in), c.expected) << c.expected;
}

TEST(TerminalText, KeepsLineBreaksOnlyWhenAsked) {
    EXPECT_EQ(terminal_text("line one\nline\x1b two", LineBreaks::Keep), "line one\nline\\u{1b} two");
    EXPECT_EQ(terminal_text("cr\r\n", LineBreaks::Keep), "cr\\r\n");
}

}  // namespace
}  // namespace pelmarin
