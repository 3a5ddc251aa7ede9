/*
 * Builds one wide command line from UTF-8 arguments, joined by single spaces, quoting those that
 * would otherwise be split or lost.
 */
#include "platform/windows/command_line_quote.hpp"

#include "platform/windows/wide_text.hpp"

namespace pelmarin::platform {
namespace {

void append_quoted(std::wstring& out, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        out += arg;
        return;
    }
    out += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes held back before a quote are doubled, plus one to escape it: one backslash
        // and a quote become three backslashes and a quote.
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote comes next; undoubled, the last backslash would escape it.
    out.append(backslashes * 2, L'\\');
    out += L'"';
}

}  // namespace

std::wstring quoted_command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) line += L' ';
        append_quoted(line, wide_from_utf8(argv[i]));
    }
    return line;
}

}  // namespace pelmarin::platform
