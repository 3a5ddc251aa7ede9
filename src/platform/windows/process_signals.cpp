#include "platform/process_signals.hpp"

#include <windows.h>

namespace pelmarin::platform {
namespace {

// The console runs the handler on a thread of its own.
StopFlag held_flag;
std::atomic<bool> asked{false};

BOOL WINAPI on_console_control(DWORD control) {
    if (control != CTRL_C_EVENT && control != CTRL_BREAK_EVENT) return FALSE;
    // Asked again: the next handler, the system's, ends the process.
    if (asked.exchange(true)) return FALSE;
    held_flag->store(true);
    return TRUE;
}

}  // namespace

// A write past a size quota fails with its own error here; no signal ends the process.
void ignore_file_size_signal() {}

void set_flag_on_end_request(StopFlag flag) {
    held_flag = std::move(flag);
    ::SetConsoleCtrlHandler(on_console_control, TRUE);
}

}  // namespace pelmarin::platform
