/*
 * Checks the text rules behind the settings prompts, each test walking a table of typed input and
 * the expected answer. The rules cover target names, debounce seconds, extension lists and
 * subfolder paths. They are plain functions that keep nothing between calls, so rows can be added
 * or reordered freely.
 */
#include "tui/prompt_rules.hpp"

#include <gtest/gtest.h>

#include "config/validation.hpp"

namespace pelmarin::tui {
namespace {

// Letters outside ASCII are refused even when they look plain, like the full-width A. Empty input
// has its own result, apart from invalid.
TEST(TargetName, OnlyAsciiLettersDigitsDashAndUnderscore) {
    const std::vector<std::pair<std::string, NameProblem>> cases = {
        {"my-notes_2", NameProblem::none},
        {"", NameProblem::empty},
        {"my notes", NameProblem::invalid},
        {"a/b", NameProblem::invalid},
        {"a\\b", NameProblem::invalid},
        {"caf\xC3\xA9", NameProblem::invalid},
        {"\xEF\xBC\xA1", NameProblem::invalid},  // a full-width A
        {"a.b", NameProblem::invalid},
    };
    for (const auto& [name, problem] : cases) EXPECT_EQ(check_target_name(name), problem) << name;
}

// The limit is 2^63-1, not the range of uint64_t: 9223372036854775808 fits the type and is still
// refused. One plus sign is accepted, and 18446744073709551616 must not wrap round to a small
// number.
TEST(Debounce, WholeNumbersAboveZeroThatTomlHolds) {
    const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {
        {"10", 10},
        {"+10", 10},
        {"9223372036854775807", 9223372036854775807ull},  // the largest integer a TOML file holds
        {"+9223372036854775807", 9223372036854775807ull},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"0", std::nullopt},
        {"+0", std::nullopt},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"10s", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"1 0", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit three
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_debounce_secs(text), value) << text;
}

// The first row splits into "md", " txt", "" and ".PDF". Spaces are trimmed, an empty piece
// becomes a lone dot, a leading dot is not doubled and letter case stays.
TEST(Extensions, SplitAtEveryCommaAndGiveEachPieceADot) {
    struct Case {
        std::string typed;
        std::vector<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"md, txt,,.PDF", {".md", ".txt", ".", ".PDF"}},
        {"md", {".md"}},
        {".MD", {".MD"}},
        {"md,", {".md", "."}},
        {" md , .txt ", {".md", ".txt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_extensions(split_extension_text(c.typed)), c.stored) << c.typed;
}

// On Windows "C:notes" depends on the drive's current folder and "\notes" on the current drive, so
// neither is absolute.
TEST(Subfolder, AbsoluteAsOnWindowsOrOnThisSystem) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"notes\\in", false}, {"inbox", false},     {"C:notes", false}, {"\\notes", false},
        {"D:\\notes", true},  {"c:/notes", true},   {"\\\\server\\share", true},
        {"\\\\?\\C:\\x", true}, {"/etc", true},
    };
    for (const auto& [text, absolute] : cases) EXPECT_EQ(is_absolute_subfolder(text), absolute) << text;
}

}  // namespace
}  // namespace pelmarin::tui
