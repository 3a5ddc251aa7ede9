/*
 * Reads the clipboard by running a command-line tool and capturing what it prints. The tools are
 * tried in order, and the first that exits with code 0 supplies the text, even if that is empty. A
 * tool that is not installed is passed over silently, while one that fails leaves its error in
 * case no later tool succeeds.
 */
#include "platform/clipboard.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/program_search.hpp"
#include "platform/process.hpp"

namespace pelmarin::platform {
namespace {

using linux_impl::find_on_path;

// The clipboard belongs to the display server: Wayland's through wl-paste, X11's through xclip.
struct ClipboardTool {
    const char* program;
    std::vector<std::string> args;
};

std::string first_line(const std::string& text) {
    // Without a line break, find gives npos and substr keeps the whole text.
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

Result<std::string> read_clipboard_text() {
    const std::vector<ClipboardTool> tools = {
        {"wl-paste", {"-n"}},
        {"xclip", {"-selection", "clipboard", "-o"}},
    };
    // Holds the latest failure only: if wl-paste fails and xclip is not installed, the wl-paste
    // error is returned.
    std::optional<ErrorChain> last_failure;
    for (const ClipboardTool& tool : tools) {
        const std::optional<std::filesystem::path> program = find_on_path(tool.program);
        if (!program) continue;
        std::vector<std::string> argv = {program->string()};
        argv.insert(argv.end(), tool.args.begin(), tool.args.end());
        Result<ProcessOutput> output = run_process_capture(argv);
        if (!output) {
            last_failure = std::move(output).error();
            continue;
        }
        if (output->exit_code == 0) return std::move(output->out);
        // The next tool may serve the display server this one could not reach.
        std::string detail = std::string(tool.program) + " exited with code " + std::to_string(output->exit_code);
        // Only the first line of the error output is added, so the message stays on one line.
        if (const std::string said = first_line(output->err); !said.empty()) detail += ": " + said;
        last_failure = ErrorChain::message(std::move(detail));
    }
    if (!last_failure) last_failure = ErrorChain::message("neither wl-paste nor xclip is available");
    return std::move(*last_failure).context("failed to open clipboard");
}

}  // namespace pelmarin::platform
