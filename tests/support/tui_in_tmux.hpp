#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/uuid.hpp"
#include "support/program_run.hpp"
#include "support/shell_command.hpp"

namespace pelmarin::testing {

// The full path of a tool on PATH: processes are started without a shell or a PATH search.
inline std::string tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (std::filesystem::exists(candidate)) return candidate.string();
    }
    return name;
}

// The real program in a tmux window of its own server: keys go in with send-keys, the
// screen comes back with capture-pane.
class TuiInTmux : public ProgramRunFixture {
protected:
    void SetUp() override {
        ProgramRunFixture::SetUp();
        socket_ = "pelmarin-test-" + platform::new_uuid_v4();
        std::filesystem::create_directories(bin_folder());
    }
    void TearDown() override {
        tmux({"kill-server"});
        ProgramRunFixture::TearDown();
    }

    platform::ProcessOutput tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {tool("tmux"), "-L", socket_});
        auto r = platform::run_process_capture(args);
        return r.ok() ? *r : platform::ProcessOutput{-1, {}, {}};
    }

    // The program's whole PATH: empty unless a test puts a tool there, so that whatever this
    // machine has installed (a folder picker, say) does not change what the keys do.
    std::filesystem::path bin_folder() const { return root_ / "bin"; }

    // The shell command that runs `pelmarin tui` with the extra NAME=value settings in its
    // environment.
    std::string tui_command(const std::vector<std::string>& extra_env = {}) const {
        const std::string program = (std::filesystem::path(PELMARIN_BINARY_DIR) / "pelmarin").string();
        std::string env = "env PELMARIN_APP_DATA_DIR=" + shell_quote((root_ / "default-data").string()) +
                          " HOME=" + shell_quote((root_ / "home").string()) +
                          " XDG_DATA_HOME=" + shell_quote((root_ / "xdg").string()) +
                          " PELMARIN_REGISTRY_FILE=" + shell_quote(registry_file().string()) +
                          " PATH=" + shell_quote(bin_folder().string()) + " PELMARIN_LOG= NO_COLOR=1";
        for (const std::string& setting : extra_env) env += " " + shell_quote(setting);
        return env + " " + shell_quote(program) + " --app-data-dir " + shell_quote(app_data_.string()) + " tui";
    }

    // The process id of the `pelmarin tui` this test started, or empty when none runs.
    std::string tui_pid() const {
        const std::string program = (std::filesystem::path(PELMARIN_BINARY_DIR) / "pelmarin").string();
        const auto found = platform::run_process_capture(
            {tool("pgrep"), "-f", "^" + program + " --app-data-dir " + app_data_.string() + " tui$"});
        EXPECT_TRUE(found.ok());
        return found.ok() ? found->out.substr(0, found->out.find('\n')) : std::string();
    }

    // Starts `pelmarin tui` in a 100x30 window (in working_folder_ when set), with the extra
    // NAME=value settings in its environment; after it ends, the shell prints its exit code and
    // whether the terminal is back in canonical mode.
    void start(const std::vector<std::string>& extra_env = {}) {
        const std::string command =
            tui_command(extra_env) +
            "; echo rc=$?; if stty -a | grep -q ' icanon'; then echo mode=cooked; else echo mode=raw; fi; sleep 600";
        std::vector<std::string> session = {"new-session", "-d", "-s", "T", "-x", "100", "-y", "30"};
        if (working_folder_) session.insert(session.end(), {"-c", working_folder_->string()});
        session.push_back(command);
        const auto r = tmux(session);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }

    // The screen's lines; with `styles`, each with the escape sequences of its colours.
    std::vector<std::string> screen(bool styles = false) {
        std::vector<std::string> lines;
        std::vector<std::string> args = {"capture-pane", "-p", "-t", "T"};
        if (styles) args.push_back("-e");
        std::istringstream text(tmux(args).out);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    // The screen once `wanted` shows on it, polling for up to `limit`.
    std::vector<std::string> wait_for(const std::string& wanted,
                                      std::chrono::steady_clock::duration limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::vector<std::string> lines;
        for (;;) {
            lines = screen();
            for (const std::string& line : lines) {
                if (line.find(wanted) != std::string::npos) return lines;
            }
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string shown;
        for (const std::string& line : lines) shown += line + "\n";
        ADD_FAILURE() << "not on screen: " << wanted << "\n" << shown;
        return lines;
    }

    void keys(std::vector<std::string> names) {
        names.insert(names.begin(), {"send-keys", "-t", "T"});
        tmux(names);
    }

    // Text typed as it stands: no word of it is taken for a key name.
    void type(const std::string& text) { tmux({"send-keys", "-t", "T", "-l", text}); }

    // The bytes as the terminal would send them, in parts `gap` apart as a slow link delivers
    // them. One tmux client sends them all, so that starting a client for each part does not
    // stretch the gaps.
    void send_bytes(const std::vector<std::string>& parts,
                    std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
        std::string commands;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) commands += shell_quote(tool("sleep")) + " " + std::to_string(gap.count() / 1000.0) + "; ";
            std::string send = "send-keys -t T -H";
            for (const char byte : parts[i]) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(byte));
                send += hex;
            }
            commands += "echo " + shell_quote(send) + "; ";
        }
        const std::string client = shell_quote(tool("tmux")) + " -L " + shell_quote(socket_) + " -C attach -t T";
        const auto r = platform::run_process_capture({tool("sh"), "-c", "{ " + commands + "} | " + client});
        ASSERT_TRUE(r.ok() && r->exit_code == 0) << (r.ok() ? r->err : r.error().full_message());
    }

    static std::vector<std::string> non_empty(const std::vector<std::string>& lines) {
        std::vector<std::string> kept;
        for (const std::string& line : lines) {
            if (line.find_first_not_of(' ') != std::string::npos) kept.push_back(line);
        }
        return kept;
    }

    // Pastes the text as a terminal does: marked as a paste when the program has asked for
    // bracketed paste, bare otherwise; each line break arrives as a carriage return.
    void paste(const std::string& text) {
        const std::filesystem::path file = root_ / ("paste-" + platform::new_uuid_v4());
        write_text(file, text);
        tmux({"load-buffer", "-b", "pasted", file.string()});
        tmux({"paste-buffer", "-p", "-d", "-b", "pasted", "-t", "T"});
    }

    // From now on every byte that the window's programs write is kept, as tmux reads it.
    void record_output() {
        tmux({"pipe-pane", "-O", "-t", "T", shell_quote(tool("cat")) + " >> " + shell_quote(output_file().string())});
    }
    std::filesystem::path output_file() const { return root_ / "pane-output"; }

    // Whether the output leaves bracketed paste "on" or "off": its last switch, or "never
    // switched".
    static std::string bracketed_paste_after(const std::string& written) {
        const std::size_t on = written.rfind("\x1b[?2004h");
        const std::size_t off = written.rfind("\x1b[?2004l");
        if (on == std::string::npos && off == std::string::npos) return "never switched";
        if (off == std::string::npos) return "on";
        if (on == std::string::npos) return "off";
        return on > off ? "on" : "off";
    }
    std::string bracketed_paste() const { return bracketed_paste_after(read_text(output_file())); }

    // The recorded output once it holds `wanted`.
    std::string wait_for_output(const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string written;
        do {
            written = read_text(output_file());
            if (written.find(wanted) != std::string::npos) return written;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "not in the output: " << wanted;
        return written;
    }

    // Waits until the recorded output leaves bracketed paste `wanted`.
    void wait_for_bracketed_paste(const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string mode;
        do {
            mode = bracketed_paste();
            if (mode == wanted) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "bracketed paste " << mode << " instead of " << wanted;
    }

    // Quits with 'q' and checks that the program ended well and gave the terminal back.
    void quit_cleanly() {
        keys({"q"});
        const auto after = wait_for("mode=");
        EXPECT_EQ(non_empty(after), (std::vector<std::string>{"Exiting settings TUI.", "rc=0", "mode=cooked"}));
    }

    std::string socket_;
};

}  // namespace pelmarin::testing
