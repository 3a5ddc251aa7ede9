/*
 * Builds Windows command lines from arguments and splits them again. Quoting and splitting mirror
 * each other: backslashes matter only in front of a double quote, so both sides count a run of
 * them and decide once they see what follows. Arguments after the program name come back unchanged
 * from a join and a split; the program name is read by simpler rules.
 */
#include "common/windows_command_line.hpp"

namespace pelmarin {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Doubles the pending backslashes and adds one for the quote itself: a\"b is written with
        // three backslashes before its quote.
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote would escape it.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string join_windows_command_line(const std::vector<std::string>& arguments) {
    std::string out;
    for (const std::string& argument : arguments) {
        // An empty first argument is written as two quotes, so `out` is empty only before the
        // first one.
        if (!out.empty()) out += ' ';
        out += quote_windows_argument(argument);
    }
    return out;
}

std::vector<std::string> split_windows_command_line(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::size_t n = line.size();

    // The program name: no escapes, a quote only switches quoting.
    std::string program;
    bool quoted = false;
    while (i < n && (quoted || !is_blank(line[i]))) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else {
            program += line[i];
        }
        ++i;
    }
    // Added even when empty, so the result has at least one element.
    out.push_back(std::move(program));

    while (true) {
        while (i < n && is_blank(line[i])) ++i;
        if (i >= n) break;
        std::string argument;
        quoted = false;
        while (i < n && (quoted || !is_blank(line[i]))) {
            if (line[i] == '\\') {
                std::size_t backslashes = 0;
                while (i < n && line[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                // Five backslashes and a quote give two backslashes and a literal quote. Four also
                // give two, but the quote is left for the next round, where it opens or closes
                // quoting.
                if (i < n && line[i] == '"') {
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(backslashes, '\\');
                }
            } else if (line[i] == '"') {
                // The pair adds one quote and quoting stays on: "a""b" is read as a"b.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i];
                ++i;
            }
        }
        // Runs even when no character was collected, so "" yields an empty argument.
        out.push_back(std::move(argument));
    }
    return out;
}

}  // namespace pelmarin
