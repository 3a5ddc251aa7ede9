#include "platform/console.hpp"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace pelmarin::platform {
namespace {

void enable_virtual_terminal(DWORD which) {
    HANDLE handle = ::GetStdHandle(which);
    DWORD mode = 0;
    // Not a console (a pipe, a file, or none in the windowless program): nothing to turn on.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return;
    ::SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace

void prepare_console_output() {
    ::SetConsoleOutputCP(CP_UTF8);
    enable_virtual_terminal(STD_OUTPUT_HANDLE);
    enable_virtual_terminal(STD_ERROR_HANDLE);
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace pelmarin::platform
