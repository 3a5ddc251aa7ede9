/*
 * Turns clipboard text into the list of paths it names, one candidate per line. The reader only
 * fetches the text and passes it on, so its callers also get the parser's errors.
 */
#include "cli/clipboard.hpp"

#include "common/unicode_text.hpp"
#include "platform/clipboard.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"

namespace pelmarin {

Result<std::vector<std::filesystem::path>> clipboard_text_paths(std::string_view text) {
    if (trim_white_space(text).empty()) return ErrorChain::message("clipboard is empty or does not contain text");
    std::vector<std::filesystem::path> paths;
    std::size_t start = 0;
    // With start equal to the size, as after a final newline, one last empty line is looked at and
    // the break ends the loop.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_white_space(line);
        if (!line.empty()) {
            std::filesystem::path path = platform::path_from_utf8(line);
            // A line that names nothing readable is dropped silently; only a text without one
            // usable line is an error.
            if (platform::file_info(path).ok()) paths.push_back(std::move(path));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (paths.empty()) return ErrorChain::message("clipboard contains no valid file paths");
    return paths;
}

Result<std::vector<std::filesystem::path>> read_clipboard_paths() {
    PEL_TRY(std::string text, platform::read_clipboard_text());
    return clipboard_text_paths(text);
}

}  // namespace pelmarin
