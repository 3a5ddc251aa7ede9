// The screen's width of every code point against the C library's wcwidth under C.UTF-8, the
// measure of terminals that ask the C library (tmux among them).
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <locale.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tui/char_width.hpp"

namespace pelmarin::tui {
namespace {

struct Span {
    char32_t first;
    char32_t last;
    bool holds(char32_t cp) const { return first <= cp && cp <= last; }
};

template <typename T>
const T* find(const std::vector<T>& spans, char32_t cp) {
    for (const T& s : spans) {
        if (s.span.holds(cp)) return &s;
    }
    return nullptr;
}

// Drawn as one replacement cell, whatever the C library says: the control characters, the line
// and paragraph separators, and the format characters (general category Cf) of Unicode 15.0.
struct Replaced {
    Span span;
};
const std::vector<Replaced> kReplaced = {
    {{0x0000, 0x001F}},   {{0x007F, 0x009F}},   {{0x2028, 0x2029}},   {{0x00AD, 0x00AD}},
    {{0x0600, 0x0605}},   {{0x061C, 0x061C}},   {{0x06DD, 0x06DD}},   {{0x070F, 0x070F}},
    {{0x0890, 0x0891}},   {{0x08E2, 0x08E2}},   {{0x180E, 0x180E}},   {{0x200B, 0x200F}},
    {{0x202A, 0x202E}},   {{0x2060, 0x2064}},   {{0x2066, 0x206F}},   {{0xFEFF, 0xFEFF}},
    {{0xFFF9, 0xFFFB}},   {{0x110BD, 0x110BD}}, {{0x110CD, 0x110CD}}, {{0x13430, 0x1343F}},
    {{0x1BCA0, 0x1BCA3}}, {{0x1D173, 0x1D17A}}, {{0xE0001, 0xE0001}}, {{0xE0020, 0xE007F}},
};

// glibc 2.36 knows Unicode 14.0.0 and has no width (-1) for the characters 15.0.0 added, nor for
// unassigned code points, surrogates and noncharacters. The added characters the screen gives a
// width other than one cell are listed here; everything else it has no width for takes one cell,
// or two where Unicode makes unassigned code points wide.
struct Added {
    Span span;
    int screen;
};
const std::vector<Added> kAddedInUnicode15 = {
    {{0x1B132, 0x1B132}, 2}, {{0x1B155, 0x1B155}, 2}, {{0x1F6DC, 0x1F6DC}, 2}, {{0x1FA75, 0x1FA77}, 2},
    {{0x1FA87, 0x1FA88}, 2}, {{0x1FAAD, 0x1FAAF}, 2}, {{0x1FABB, 0x1FABD}, 2}, {{0x1FABF, 0x1FABF}, 2},
    {{0x1FACE, 0x1FACF}, 2}, {{0x1FADA, 0x1FADB}, 2}, {{0x1FAE8, 0x1FAE8}, 2}, {{0x1FAF7, 0x1FAF8}, 2},
    {{0x2B739, 0x2B739}, 2}, {{0x31350, 0x323AF}, 2},
    {{0x0ECE, 0x0ECE}, 0},   {{0x10EFD, 0x10EFF}, 0}, {{0x11241, 0x11241}, 0}, {{0x11F00, 0x11F01}, 0},
    {{0x11F36, 0x11F3A}, 0}, {{0x11F40, 0x11F40}, 0}, {{0x11F42, 0x11F42}, 0}, {{0x13440, 0x13440}, 0},
    {{0x13447, 0x13455}, 0}, {{0x1E08F, 0x1E08F}, 0}, {{0x1E4EC, 0x1E4EF}, 0},
};
struct UnassignedWide {
    Span span;
};
const std::vector<UnassignedWide> kUnassignedWide = {
    {{0x3400, 0x4DBF}}, {{0x4E00, 0x9FFF}}, {{0xF900, 0xFAFF}}, {{0x20000, 0x2FFFD}}, {{0x30000, 0x3FFFD}},
};

// The C library's measure under C.UTF-8 for this thread, whatever locale the test program has.
class CUtf8 {
public:
    CUtf8() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
        if (locale_) previous_ = uselocale(locale_);
    }
    ~CUtf8() {
        if (!locale_) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    bool ok() const { return locale_ != static_cast<locale_t>(0); }

private:
    locale_t locale_;
    locale_t previous_ = static_cast<locale_t>(0);
};

std::string code_point(char32_t cp) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    return text;
}

// Each run of neighbouring code points measured wrong in the same way becomes one line.
class Mismatches {
public:
    void add(char32_t cp, const std::string& what) {
        if (!runs_.empty() && runs_.back().last + 1 == cp && runs_.back().what == what) {
            runs_.back().last = cp;
        } else {
            runs_.push_back({cp, cp, what});
        }
    }
    std::string text() const {
        std::string out;
        for (const Run& run : runs_) {
            out += code_point(run.first);
            if (run.last != run.first) out += ".." + code_point(run.last);
            out += ": " + run.what + "\n";
        }
        return out;
    }

private:
    struct Run {
        char32_t first;
        char32_t last;
        std::string what;
    };
    std::vector<Run> runs_;
};

TEST(CharWidth, EveryCodePointTakesTheCellsTheCLibraryGivesItSaveTheListedOnes) {
    const CUtf8 locale;
    ASSERT_TRUE(locale.ok()) << "no C.UTF-8 locale";
    Mismatches wrong;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const char32_t shown = displayed_char(cp);
        const int screen = char_width(shown);
        if (find(kReplaced, cp)) {
            if (shown != U'\uFFFD' || screen != 1) wrong.add(cp, "not one replacement cell");
            continue;
        }
        if (shown != cp) {
            wrong.add(cp, "drawn as " + code_point(shown));
            continue;
        }
        const int c_library = wcwidth(static_cast<wchar_t>(cp));
        int expected = c_library;
        if (c_library < 0) {
            const Added* added = find(kAddedInUnicode15, cp);
            expected = added ? added->screen : find(kUnassignedWide, cp) ? 2 : 1;
        }
        if (screen != expected) {
            wrong.add(cp, std::to_string(screen) + " cells instead of " + std::to_string(expected));
        }
    }
    EXPECT_EQ(wrong.text(), "");
}

}  // namespace
}  // namespace pelmarin::tui
