#include <gtest/gtest.h>

#include "platform/path_contains.hpp"
#include "platform/paths.hpp"
#include "platform/windows/wide_text.hpp"

namespace pelmarin::platform {
namespace {

struct WideCase {
    const char* what;
    std::wstring wide;
    std::string utf8;  // with U+FFFD for lone surrogates
    bool well_formed;
};

TEST(WideText, Utf16BecomesUtf8WithLoneSurrogatesReplaced) {
    const std::vector<WideCase> cases = {
        {"ascii", L"notes\\plain.md", "notes\\plain.md", true},
        {"cjk", L"\u4F1A\u8BAE \u8BB0\u5F55.md", "\xE4\xBC\x9A\xE8\xAE\xAE \xE8\xAE\xB0\xE5\xBD\x95.md", true},
        {"astral pair", std::wstring{0xD83D, 0xDC19}, "\xF0\x9F\x90\x99", true},
        {"lone high surrogate", std::wstring{L'a', 0xD800, L'b'}, "a\xEF\xBF\xBD" "b", false},
        {"lone low surrogate at end", std::wstring{L'a', 0xDC00}, "a\xEF\xBF\xBD", false},
        {"pair in the wrong order", std::wstring{0xDC19, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD", false},
        {"empty", L"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8_from_wide(c.wide), c.utf8);
        EXPECT_EQ(path_to_text(std::filesystem::path(c.wide)), c.utf8);
        EXPECT_EQ(path_to_utf8(std::filesystem::path(c.wide)).has_value(), c.well_formed);
        if (c.well_formed) {
            EXPECT_EQ(wide_from_utf8(c.utf8), c.wide);
            EXPECT_EQ(path_from_utf8(c.utf8).native(), c.wide);
        }
    }
}

TEST(WideText, InvalidUtf8BytesBecomeReplacementCharacters) {
    EXPECT_EQ(wide_from_utf8("a\xFF" "b"), (std::wstring{L'a', 0xFFFD, L'b'}));
    const std::wstring truncated = wide_from_utf8("\xE4\xBC");  // a three-byte sequence cut short
    ASSERT_FALSE(truncated.empty());
    EXPECT_EQ(truncated.find_first_not_of(wchar_t{0xFFFD}), std::wstring::npos);
}

TEST(Paths, RootsAndDrivesOfWindowsPaths) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"C:\\vault", true}, {"c:relative", true}, {"\\\\server\\share", true}, {"\\rooted", true},
        {"/rooted", true},   {"notes\\daily", false}, {"notes/daily", false}, {"", false}, {"1:x", false},
    };
    for (const auto& [text, rooted] : cases) EXPECT_EQ(has_root_or_drive(text), rooted) << text;
    EXPECT_EQ(native_separator(), '\\');
}

// Ordinary Windows paths drop a trailing dot or space and turn reserved names into devices, so
// a component like these can only be reached through the verbatim form.
TEST(Paths, ComponentsThatOrdinaryWindowsPathsChange) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"trail.", true},  {"space ", true},   {"bad. ", true},    {"con", true},      {"CON", true},
        {"nul.txt", true}, {"COM1.md", true},  {"lpt9", true},     {"aux .md", true},  {"prn.a.b", true},
        {"com0", false},   {"lpt10", false},   {"console", false}, {"connect.md", false}, {"x.md", false},
        {".hidden", false}, {"a.b", false},    {".", false},       {"..", false},      {"", false},
    };
    for (const auto& [name, changed] : cases) EXPECT_EQ(ordinary_paths_change_component(name), changed) << name;
}

// A name that a Linux file system, a share or Wine lists may read as more than one component, or
// as a drive or a stream, or hold what no file call takes: it is passed over, never joined to a path.
TEST(Paths, ListedNamesThatCannotStandAsOneComponent) {
    const std::vector<std::pair<std::wstring, bool>> cases = {
        {L"good.md", true},       {L"bad. ", true},          {L"COM1.md", true},     {L"con", true},
        {L"..", true},            {L"\u00e9t\u00e9.md", true}, {L"a b.md", true},     {L"x[1];y=2.md", true},
        {L"..\\outside.md", false}, {L"Z:\\etc\\hostname", false}, {L"a/b.md", false}, {L"a:b.md", false},
        {L"lt<gt>.md", false},    {L"q?.md", false},         {L"st*r.md", false},    {L"pi|pe.md", false},
        {L"qu\"ote.md", false},   {std::wstring{L'c', 1, L'.'}, false}, {std::wstring{L'\t'}, false},
    };
    for (const auto& [name, usable] : cases)
        EXPECT_EQ(usable_listed_name(std::filesystem::path(name)), usable) << path_to_text(name);
}

// Windows file systems compare names without regard to case, so a folder typed in one case
// contains the paths given in another.
TEST(Paths, ContainmentIgnoresLetterCase) {
    struct Case {
        std::filesystem::path folder, path;
        bool inside;
    };
    const std::vector<Case> cases = {
        {L"C:\\Notes\\Vault", L"c:\\notes\\VAULT\\a.md", true},
        {L"C:\\Notes\\", L"c:/notes/a.md", true},
        {L"C:\\Notes", L"C:\\Notes2\\a.md", false},
        {L"C:\\Notes\\Vault", L"C:\\Notes\\a.md", false},
        {L"C:\\\u00c9t\u00e9", L"c:\\\u00e9T\u00c9\\a.md", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::path_contains(c.folder, c.path), c.inside) << path_to_text(c.folder) << " " << path_to_text(c.path);
}

}  // namespace
}  // namespace pelmarin::platform
