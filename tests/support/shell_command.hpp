#pragma once

#include <cstdlib>
#include <string>

namespace pelmarin::testing {

// Runs a command line through the shell; true when it exits with 0. Tests only: the
// arguments are always quoted with shell_quote.
inline bool run_command(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace pelmarin::testing
