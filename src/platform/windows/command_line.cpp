#include "platform/command_line.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/wide_text.hpp"

namespace pelmarin::platform {

// argv holds the command line in the ANSI code page, which cannot carry every file name:
// the wide command line is split the way the C runtime splits it instead.
std::vector<std::string> command_line_arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(utf8_from_wide(wide[i]));
    ::LocalFree(wide);
    return args;
}

}  // namespace pelmarin::platform
