// The settings screen in the real program under tmux, compared with what the terminal itself
// shows: names holding characters that terminals measure in their own ways, and a stop and
// continue of the program from a shell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/unicode_text.hpp"
#include "config/config_file.hpp"
#include "support/tui_in_tmux.hpp"
#include "tui/char_width.hpp"

namespace pelmarin {
namespace {

using testing::shell_quote;
using testing::tool;

// The right-to-left override, the zero-width joiner and a family of three joined by it.
constexpr const char* kOverride = "\u202E";
constexpr const char* kJoiner = "\u200D";
constexpr const char* kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
constexpr const char* kReplacement = "\uFFFD";

class TuiScreen : public testing::TuiInTmux {
protected:
    using Lines = std::vector<std::string>;

    // The screen with its colours once two captures in a row agree, so that no frame is caught
    // half written.
    Lines settled() {
        Lines last = screen(true);
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Lines now = screen(true);
            if (now == last) return now;
            last = std::move(now);
        }
        ADD_FAILURE() << "the screen kept changing";
        return last;
    }

    // The frame drawn after `keys`, once `marker` shows.
    Lines after_keys(const std::vector<std::string>& names, const std::string& marker) {
        keys(names);
        wait_for(marker);
        return settled();
    }

    // The window `width` columns wide, once the screen has drawn its top row to fill it (a
    // narrower window cuts the row before that, without its corner).
    void resize(int width) {
        tmux({"resize-window", "-t", "T", "-x", std::to_string(width), "-y", "30"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const auto drawn = [&] {
            const std::string top = screen().front();
            return tui::text_width(top) == static_cast<std::size_t>(width) && top.ends_with("┐");
        };
        while (!drawn() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The same state painted whole: two changes of the window's width repaint every cell.
    Lines repainted(int width = 100) {
        resize(width - 1);
        resize(width);
        return settled();
    }

    // What the terminal holds for the window: a format character on screen means the terminal
    // measured it itself, and a row of a box whose right border is not in the last column was
    // shifted by a character counted differently.
    static void expect_measured_alike(const Lines& lines, const std::string& where) {
        for (std::size_t y = 0; y < lines.size(); ++y) {
            const std::string& line = lines[y];
            EXPECT_EQ(line.find(kOverride), std::string::npos) << where << ", row " << y << ": " << line;
            EXPECT_EQ(line.find(kJoiner), std::string::npos) << where << ", row " << y << ": " << line;
        }
    }
    static void expect_borders_in_place(const Lines& plain, const std::string& where) {
        for (std::size_t y = 0; y < plain.size(); ++y) {
            const std::string& line = plain[y];
            if (!line.starts_with("│") && !line.starts_with("┌") && !line.starts_with("└")) continue;
            EXPECT_EQ(tui::text_width(line), 100u) << where << ", row " << y << ": " << line;
            EXPECT_TRUE(line.ends_with("│") || line.ends_with("┐") || line.ends_with("┘"))
                << where << ", row " << y << ": " << line;
        }
    }

    // The cells of a captured row: a wide character and then an empty cell for its right half;
    // a joining mark stays in the cell of the character before it.
    static std::vector<std::string> cells(const std::string& line) {
        std::vector<std::string> out;
        for (std::size_t pos = 0; pos < line.size();) {
            char32_t cp = 0;
            const std::size_t start = pos;
            pos += decode_utf8_at(line, pos, cp);
            const int width = tui::char_width(tui::displayed_char(cp));
            if (width == 0 && !out.empty()) {
                std::string& last = out.back().empty() ? out[out.size() - 2] : out.back();
                last += line.substr(start, pos - start);
                continue;
            }
            out.push_back(line.substr(start, pos - start));
            if (width == 2) out.emplace_back();
        }
        return out;
    }

    enum class Over { job_detail, prompt_on_targets };

    // Every row of a `width`-column window is a row of a box as wide as the window, with a
    // border in its first and last cell, but rows 3 and 4 of the targets tab, its description.
    // Over the targets tab, rows 2 to 8 also hold the prompt's window, with its borders in
    // columns 2 and width - 3. A character the terminal counts otherwise than the screen moves
    // a border, or wraps it into the next row in place of that row's border.
    static void expect_both_borders(const Lines& plain, int width, Over over, const std::string& where) {
        const auto left = [](const std::string& cell) { return cell == "│" || cell == "┌" || cell == "└"; };
        const auto right = [](const std::string& cell) { return cell == "│" || cell == "┐" || cell == "┘"; };
        const auto last = static_cast<std::size_t>(width - 1);
        ASSERT_EQ(plain.size(), 30u) << where;
        for (std::size_t y = 0; y < plain.size(); ++y) {
            const std::vector<std::string> row = cells(plain[y]);
            const std::string shown = where + ", row " + std::to_string(y) + ": " + plain[y];
            EXPECT_LE(row.size(), last + 1) << shown;
            const bool prompt = over == Over::prompt_on_targets && y >= 2 && y <= 8;
            if (prompt) {
                EXPECT_TRUE(row.size() > last - 2 && left(row[2]) && right(row[last - 2])) << shown;
            }
            if (over == Over::prompt_on_targets && (y == 3 || y == 4)) continue;
            EXPECT_TRUE(row.size() == last + 1 && left(row.front()) && right(row.back())) << shown;
        }
    }
};

// Every tab and the job detail, each drawn over the frame before it (only the changed cells
// are written) and then painted whole: both must be the same frame, with nothing of a format
// character on the terminal and every right border in the last column.
TEST_F(TuiScreen, FormatCharactersDrawTheSameFrameAsAWholeRepaintOnEveryTab) {
    const auto first = pelmarin({"jobs", "list"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::filesystem::path in = root_ / "in";
    const std::filesystem::path invoice = in / ("invoice" + std::string(kOverride) + "fdp.md");
    const std::filesystem::path family = in / (std::string(kFamily) + ".md");
    write_text(invoice, "# invoice\n");
    write_text(family, "# family\n");
    const auto imported = pelmarin({"import", "--process", invoice.string(), family.string()});
    ASSERT_EQ(imported.exit_code, 0) << imported.err;

    auto loaded = load_or_create_config(app_data_);
    ASSERT_TRUE(loaded.ok()) << loaded.error().full_message();
    AppConfig config = *loaded;
    config.targets.push_back(Target{"rtl", std::string("rtl") + kFamily, root_ / "rtl",
                                    std::string(kOverride) + "inbox", std::string(kOverride) + "evil", "active"});
    config.targets.push_back(Target{"split", "split", "/srv/x\n/etc", std::nullopt, std::nullopt, "active"});
    WatchConfig watched;
    watched.path = in / (std::string(kOverride) + "watched");
    watched.target = std::string("rtl") + kFamily;
    watched.template_name = std::string(kFamily) + "daily";
    config.watch.push_back(watched);
    TemplateConfig daily;
    daily.name = std::string(kFamily) + "daily";
    daily.subfolder = std::string(kOverride) + "days";
    daily.tags = {std::string("a") + kJoiner + "b"};
    config.templates.push_back(daily);
    ASSERT_TRUE(save_config(config).ok());

    start();
    wait_for("Pelmarin Settings");
    // A line break is shown, so the path never reads as the other path "/srv/x/etc".
    wait_for("/srv/x" + std::string(kReplacement) + "/etc");
    struct Step {
        std::vector<std::string> keys;
        std::string marker;
    };
    const std::vector<Step> steps = {
        {{"4"}, "┌Templates"},
        {{"1"}, "┌Targets"},
        {{"Down", "e"}, "[" + std::string(kReplacement) + "evil]"},
        {{"Escape"}, "┌Targets"},
        {{"3"}, "┌Watch"},
        {{"2"}, "┌Import"},
        {{"5"}, "┌Jobs"},
        {{"Enter"}, "┌Items in batch"},
        {{"BSpace"}, "┌Jobs"},
        {{"6"}, "┌Service"},
        {{"1"}, "┌Targets"},
    };
    for (const Step& step : steps) {
        const std::string where = "after " + step.keys.back() + " (" + step.marker + ")";
        const Lines drawn = after_keys(step.keys, step.marker);
        expect_measured_alike(drawn, where);
        expect_borders_in_place(screen(), where);
        EXPECT_EQ(drawn, repainted()) << where;
    }
    quit_cleanly();
}

// Emoji that terminals draw two cells wide, a symbol they draw one cell wide (U+1F321) and
// Devanagari with its joined vowel signs, some on the last cell of the file column, in the job
// detail and typed into a prompt at several window widths: every row keeps both borders, and
// each frame drawn over the one before equals the frame painted whole.
TEST_F(TuiScreen, EmojiAndJoinedMarksKeepBothBordersOfEveryRowAtEveryWidth) {
    const auto first = pelmarin({"jobs", "list"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::filesystem::path in = root_ / "in";
    std::vector<std::string> import = {"import", "--process"};
    for (const char* name : {"🚀 launch plan.md", "✨🌡🪐❌ नमस्ते.md", "abcdefghijklmnopqrstuvwx🚀.md",
                             "abcdefghijklmnopqrstuvwxस्ते.md", "🪐🪐🪐🪐🪐🪐🪐🪐🪐🪐🪐🪐🪐.md",
                             "x❌❌❌❌❌❌❌❌❌❌❌❌❌.md", "🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡🌡.md"}) {
        write_text(in / name, "# note\n");
        import.push_back((in / name).string());
    }
    const auto imported = pelmarin(import);
    ASSERT_EQ(imported.exit_code, 0) << imported.err;
    auto loaded = load_or_create_config(app_data_);
    ASSERT_TRUE(loaded.ok()) << loaded.error().full_message();
    AppConfig config = *loaded;
    config.targets.push_back(Target{"moon", "🪐 moon", root_ / "moon", std::nullopt, "नमस्ते ✨", "active"});
    ASSERT_TRUE(save_config(config).ok());

    const std::vector<int> widths = {100, 77, 61, 52, 47, 44};
    start();
    wait_for("Pelmarin Settings");
    after_keys({"5"}, "┌Jobs");
    after_keys({"Enter"}, "┌Items in batch");
    expect_both_borders(screen(), 100, Over::job_detail, "job detail");
    for (const int width : widths) {
        const std::string where = "job detail, " + std::to_string(width) + " columns";
        resize(width);
        const Lines drawn = after_keys({"Down"}, "┌Items in batch");
        expect_both_borders(screen(), width, Over::job_detail, where);
        EXPECT_EQ(drawn, repainted(width)) << where;
    }

    resize(100);
    after_keys({"BSpace", "1"}, "┌Targets");
    after_keys({"Down", "e"}, "[नमस्ते ✨]");
    type("🚀🚀🚀🚀🚀");
    wait_for("🚀🚀🚀🚀🚀");
    const Lines typed = settled();
    expect_both_borders(screen(), 100, Over::prompt_on_targets, "prompt");
    EXPECT_EQ(typed, repainted(100)) << "prompt";
    for (const int width : widths) {
        const std::string where = "prompt, " + std::to_string(width) + " columns";
        resize(width);
        type("✨🌡🪐❌नमस्ते");
        const Lines drawn = settled();
        expect_both_borders(screen(), width, Over::prompt_on_targets, where);
        EXPECT_EQ(drawn, repainted(width)) << where;
    }
    after_keys({"Escape"}, "┌Targets");
    quit_cleanly();
}

// `kill -TSTP` of the screen run from an interactive shell: while it is stopped the shell has
// the normal screen, a visible cursor and no bracketed paste; `fg` brings back the alternate
// screen, painted whole, raw mode, so the next key acts at once, and bracketed paste, which
// quitting switches off again. The shell's own line editing is told not to switch bracketed
// paste itself, so every switch in the output is the screen's.
TEST_F(TuiScreen, AStopGivesTheShellItsScreenAndFgTakesItBack) {
    const auto first = pelmarin({"jobs", "list"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    write_text(root_ / "inputrc", "set enable-bracketed-paste off\n");
    const std::string shell = "env HOME=" + shell_quote((root_ / "home").string()) +
                              " INPUTRC=" + shell_quote((root_ / "inputrc").string()) + " HISTFILE= PS1='shell$ ' " +
                              shell_quote(tool("bash")) + " --norc --noprofile -i";
    const auto session = tmux({"new-session", "-d", "-s", "T", "-x", "100", "-y", "30", shell});
    ASSERT_EQ(session.exit_code, 0) << session.err;
    wait_for("shell$");
    record_output();
    type(tui_command());
    keys({"Enter"});
    wait_for("Pelmarin Settings");
    wait_for_bracketed_paste("on");
    const Lines before = after_keys({"4"}, "┌Templates");

    const std::string pid = tui_pid();
    ASSERT_FALSE(pid.empty());

    // The pane's alternate-screen and cursor-visible flags, once they read `wanted`.
    const auto wait_for_flags = [&](const std::string& wanted) {
        std::string flags;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            flags = tmux({"display-message", "-p", "-t", "T", "#{alternate_on} #{cursor_flag}"}).out;
            if (flags == wanted + "\n") return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "flags " << flags << "instead of " << wanted;
    };

    ASSERT_TRUE(platform::run_process_capture({tool("kill"), "-TSTP", pid}).ok());
    wait_for("Stopped");
    wait_for_flags("0 1");
    wait_for_bracketed_paste("off");
    EXPECT_EQ(non_empty(screen()).back(), "shell$");

    type("fg");
    keys({"Enter"});
    wait_for("┌Templates");
    wait_for_flags("1 0");
    wait_for_bracketed_paste("on");
    EXPECT_EQ(settled(), before);

    // Raw mode: the key acts without an Enter.
    keys({"1"});
    wait_for("┌Targets");
    keys({"q"});
    wait_for("Exiting settings TUI.");
    wait_for_flags("0 1");
    wait_for_bracketed_paste("off");
}

}  // namespace
}  // namespace pelmarin
