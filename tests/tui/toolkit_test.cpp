#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/char_width.hpp"
#include "tui/layout.hpp"
#include "tui/screen.hpp"
#include "tui/widgets.hpp"

namespace pelmarin::tui {
namespace {

const Style kYellow = Style::fg_only(Color::yellow);

TEST(CharWidth, MeasuresWideZeroAndControlCharacters) {
    struct Case {
        std::string text;
        std::size_t width;
    };
    const std::vector<Case> cases = {
        {"abc", 3},   {"日本語", 6},    {"한글", 4},     {"ｆｕｌｌ", 8},  {"e\u0301", 1},
        {"⚠", 1},     {"a\nb", 3},      {"\x1b[2J", 4},  {"\xff", 1},       {"", 0},
        {"\u202Eevil", 5},  {"👨\u200D👩", 5},  {"\uFEFFa\u200B", 3},
        // Emoji drawn wide, a symbol drawn narrow, marks joined to the letter before them.
        {"🚀 launch plan.md", 17}, {"✨⭐❌🪐", 8}, {"🌡", 1}, {"नमस्ते", 4}, {"สวัสดี", 4},
        {"\u3099", 0},  // a mark in a wide block
    };
    for (const auto& c : cases) EXPECT_EQ(text_width(c.text), c.width) << c.text;
}

// Characters whose width terminals disagree on take one replacement cell each, so the cells
// the screen writes are the cells the terminal shows.
TEST(CharWidth, LineBreaksAndFormatCharactersShowAsReplacements) {
    const std::vector<char32_t> replaced = {
        U'\n',  U'\r',  0x2028, 0x2029,                          // line breaks
        0x200C, 0x200D, 0x200E, 0x200F,                          // joiners, direction marks
        0x202A, 0x202E, 0x2060, 0x2064, 0x2066, 0x2069, 0xFEFF,  // ends of the ranges
        0x00AD, 0x200B, 0x061C, 0xE0001, 0xE007F,                // the rest of category Cf
    };
    for (char32_t cp : replaced) EXPECT_EQ(displayed_char(cp), U'\uFFFD') << std::hex << unsigned(cp);
    const std::vector<char32_t> kept = {U'a', 0xA0, 0x0301, 0x2010, 0x2027, 0x202F, 0x2065, 0xFE0F, 0x1F468};
    for (char32_t cp : kept) EXPECT_EQ(displayed_char(cp), cp) << std::hex << unsigned(cp);
}

TEST(Buffer, SetStringClipsAndKeepsWideCharactersWhole) {
    struct Case {
        std::string text;
        std::uint16_t x;
        std::uint16_t max;
        std::string row;
        std::uint16_t end;
    };
    const std::vector<Case> cases = {
        {"hello", 0, 10, "hello   ", 5},
        {"hello", 5, 10, "     hel", 8},   // cut at the right edge
        {"hello", 1, 2, " he     ", 3},    // cut at the width given
        {"日本語", 0, 5, "日本    ", 4},    // the third does not fit whole
        {"日本語", 6, 5, "      日", 8},
        {"日本語", 7, 5, "        ", 7},    // one cell left: nothing
        {"a\nb\tc", 0, 8, "a\uFFFDb\uFFFDc   ", 5},  // no line break: it shows, as a tab does
        {"e\u0301x", 0, 8, "e\u0301x      ", 2},
        {"\u202Eevil", 0, 8, "\uFFFDevil   ", 5},
        {"a\u200Db", 0, 8, "a\uFFFDb     ", 3},  // a joiner is a cell of its own, not a mark
    };
    for (const auto& c : cases) {
        Buffer buf(8, 1);
        EXPECT_EQ(buf.set_string(c.x, 0, c.text, {}, c.max), c.end) << c.text;
        EXPECT_EQ(buf.row_text(0), c.row) << c.text;
    }
}

TEST(Buffer, OverwritingHalfOfAWideCharacterBlanksTheOtherHalf) {
    Buffer buf(6, 1);
    buf.set_string(0, 0, "日本語", {}, 6);
    buf.set_string(1, 0, "x", {}, 1);  // right half of 日
    EXPECT_EQ(buf.row_text(0), " x本語");
    buf.set_string(2, 0, "y", {}, 1);  // left half of 本
    EXPECT_EQ(buf.row_text(0), " xy 語");
    buf.clear({5, 0, 1, 1});
    EXPECT_EQ(buf.row_text(0), " xy   ");
}

TEST(Buffer, StylesPatchWhatIsBelow) {
    Buffer buf(4, 1);
    buf.set_style({0, 0, 4, 1}, Style{Color::white, Color::dark_gray, false});
    buf.set_string(0, 0, "ab", kYellow, 4);
    EXPECT_EQ(buf.at(0, 0).style, (Style{Color::yellow, Color::dark_gray, false}));
    EXPECT_EQ(buf.at(3, 0).style, (Style{Color::white, Color::dark_gray, false}));
    buf.clear({0, 0, 4, 1});
    EXPECT_EQ(buf.at(0, 0), Cell{});
}

TEST(Layout, ResolvesExactAndMinimumLengths) {
    using C = Constraint;
    struct Case {
        std::uint16_t total;
        std::vector<Constraint> constraints;
        std::vector<std::uint16_t> sizes;
    };
    const std::vector<Case> cases = {
        {30, {C::length(3), C::min(1), C::length(3)}, {3, 24, 3}},
        {7, {C::length(3), C::min(1), C::length(3)}, {3, 1, 3}},
        {5, {C::length(3), C::min(1), C::length(3)}, {3, 1, 1}},  // the minimum first, then in order
        {0, {C::length(3), C::min(1), C::length(3)}, {0, 0, 0}},
        {20, {C::min(2), C::min(2)}, {10, 10}},
        {21, {C::min(2), C::min(2)}, {11, 10}},
        {93, {C::length(2), C::length(15), C::length(10), C::min(15), C::length(15), C::length(15)},
         {2, 15, 10, 36, 15, 15}},
        {30, {C::length(2), C::length(15), C::length(10), C::min(15), C::length(15), C::length(15)},
         {2, 13, 0, 15, 0, 0}},
        {10, {C::length(4), C::length(4)}, {4, 4}},  // the rest stays unused
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_lengths(c.total, c.constraints), c.sizes) << c.total;
    }
    const Constraint parts[] = {C::length(3), C::min(1), C::length(3)};
    const std::vector<Rect> areas = split_vertical({0, 0, 40, 12}, parts);
    EXPECT_EQ(areas, (std::vector<Rect>{{0, 0, 40, 3}, {0, 3, 40, 6}, {0, 9, 40, 3}}));
}

TEST(Widgets, BlockTabsTableAndParagraph) {
    Buffer buf(30, 8);
    const Rect inner = draw_block(buf, buf.area(), "Title that is far too long here");
    EXPECT_EQ(inner, (Rect{1, 1, 28, 6}));
    EXPECT_EQ(buf.row_text(0), "┌Title that is far too long h┐");
    EXPECT_EQ(buf.row_text(7), "└────────────────────────────┘");

    draw_tabs(buf, {1, 1, 28, 1}, {"One", "Two", "Three", "Four"}, 1, kYellow);
    EXPECT_EQ(buf.row_text(1), "│ One │ Two │ Three │ Four   │");
    EXPECT_EQ(buf.at(8, 1).style, kYellow);   // T of Two
    EXPECT_EQ(buf.at(7, 1).style, Style{});   // its padding is not marked
    EXPECT_EQ(buf.at(2, 1).style, Style{});

    Table table;
    table.header = {{"Name", "Size", "Ignored"}, kYellow};
    table.rows = {{{"日本語長い名前", "12", "x"}, Style{Color::white, Color::dark_gray, false}},
                  {{"b", "3"}, {}},
                  {{"c", "4"}, {}}};
    table.widths = {Constraint::length(7), Constraint::min(3)};
    draw_table(buf, {1, 2, 28, 3}, table);
    EXPECT_EQ(buf.row_text(2), "│Name    Size                │");
    EXPECT_EQ(buf.row_text(3), "│日本語  12                  │");  // the fourth wide character does not fit in 7
    EXPECT_EQ(buf.row_text(4), "│b       3                   │");
    EXPECT_EQ(buf.row_text(5), "│                            │");  // the third row has no room
    EXPECT_EQ(buf.at(28, 3).style, (Style{Color::white, Color::dark_gray, false}));  // the whole row
    EXPECT_EQ(buf.at(27, 2).style, kYellow);

    draw_paragraph(buf, {1, 6, 10, 1}, {Line({{"ab", kYellow}, {"cdefghijklmn", Style::bold_only()}})});
    EXPECT_EQ(buf.row_text(6), "│abcdefghij                  │");
    EXPECT_EQ(buf.at(2, 6).style, kYellow);
    EXPECT_EQ(buf.at(3, 6).style, Style::bold_only());
}

TEST(Widgets, TableDrawsFromItsFirstRow) {
    Buffer buf(10, 3);
    Table table;
    table.header = {{"H"}, {}};
    table.rows = {{{"r0"}, {}}, {{"r1"}, {}}, {{"r2"}, {}}, {{"r3"}, {}}};
    table.widths = {Constraint::min(5)};
    table.first_row = 2;
    draw_table(buf, buf.area(), table);
    EXPECT_EQ(buf.row_text(0), "H         ");
    EXPECT_EQ(buf.row_text(1), "r2        ");
    EXPECT_EQ(buf.row_text(2), "r3        ");
    EXPECT_EQ(table_rows_room(buf, buf.area()), 2u);
    EXPECT_EQ(table_rows_room(buf, {0, 0, 0, 3}), 0u);
    EXPECT_EQ(table_rows_room(buf, {0, 2, 10, 5}), 0u);  // only the header's row is inside
}

TEST(Widgets, ScrollOffsetKeepsTheSelectedRowInRoom) {
    struct Case {
        std::size_t offset, selected, count, room, first;
    };
    const std::vector<Case> cases = {
        {0, 0, 10, 3, 0},    // nothing to move
        {0, 2, 10, 3, 0},    // the last row in room
        {0, 3, 10, 3, 1},    // one below: one step
        {0, 9, 10, 3, 7},    // straight to the end: the selected row is the last shown
        {7, 8, 10, 3, 7},    // moving up inside the room scrolls nothing
        {7, 6, 10, 3, 6},    // one above: one step back
        {7, 0, 10, 3, 0},
        {8, 9, 10, 3, 7},    // no blank room below the last row
        {40, 4, 5, 3, 2},    // a list that shrank
        {0, 2, 3, 10, 0},    // all rows fit
        {5, 9, 10, 0, 5},    // no room: nothing can be shown, nothing moves
        {5, 0, 0, 3, 0},     // no rows
        {0, 12, 10, 3, 7},   // a selection past the end counts as the last row
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scroll_offset(c.offset, c.selected, c.count, c.room), c.first)
            << c.offset << " " << c.selected << " " << c.count << " " << c.room;
    }
}

TEST(Widgets, DrawingIntoTinyAreasStaysInside) {
    for (std::uint16_t w : {0, 1, 2, 3}) {
        for (std::uint16_t h : {0, 1, 2, 3}) {
            Buffer buf(w, h);
            const Rect inner = draw_block(buf, {0, 0, 10, 10}, "title");
            EXPECT_LE(inner.right(), w);
            EXPECT_LE(inner.bottom(), h);
            draw_tabs(buf, {0, 0, 10, 1}, {"a", "b"}, 0, kYellow);
            draw_table(buf, {0, 0, 10, 10}, Table{{{"h"}, {}}, {{{"r"}, {}}}, {Constraint::min(5)}});
            draw_paragraph(buf, {0, 0, 10, 10}, {Line("text")});
            clear_rect(buf, {0, 0, 10, 10});
        }
    }
}

TEST(FrameOutput, WritesOnlyChangedCellsUnlessAFullRepaintIsAsked) {
    Buffer before(10, 2);
    before.set_string(0, 0, "hello", {}, 10);
    Buffer after = before;
    after.set_string(1, 1, "日", kYellow, 10);

    EXPECT_EQ(frame_output(before, before, false), "");
    EXPECT_EQ(frame_output(before, after, false), "\x1b[2;2H\x1b[0;33m日\x1b[0m");

    Buffer bold(10, 2);
    bold.set_string(0, 0, "ab", Style{Color::white, Color::dark_gray, true}, 10);
    EXPECT_EQ(frame_output(Buffer(10, 2), bold, false), "\x1b[1;1H\x1b[0;1;97;100mab\x1b[0m");

    // A full repaint clears and writes every cell.
    const std::string whole = "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0mhello     \x1b[2;1H          \x1b[0m";
    EXPECT_EQ(frame_output(before, before, true), whole);
    // So does a change of size.
    EXPECT_EQ(frame_output(Buffer(3, 3), before, false), whole);

    // A wide character replaced by two narrow ones rewrites both cells.
    Buffer narrow = after;
    narrow.set_string(1, 1, "ab", kYellow, 10);
    EXPECT_EQ(frame_output(after, narrow, false), "\x1b[2;2H\x1b[0;33mab\x1b[0m");
}

}  // namespace
}  // namespace pelmarin::tui
