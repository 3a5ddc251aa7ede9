#include "platform/open_uri.hpp"

#include <windows.h>

#include "platform/os_error.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {

std::string uri_opener_name() { return "cmd"; }

// The command interpreter's start command hands the URI to the program registered for its scheme.
// The command line is written out literally, not quoted argument by argument: "start" takes its
// first quoted word as a window title, so an empty one goes first, and the quotes around the URI
// keep "&" in it from ending the command. The caller passes a percent-encoded URI, which holds no
// quote of its own.
Status open_uri_detached(const std::string& uri) {
    std::wstring command_line = L"cmd /c start \"\" \"" + wide_from_utf8(uri) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started))
        return platform::os_error(static_cast<int>(::GetLastError()));
    // Nobody waits for the interpreter.
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return {};
}

}  // namespace pelmarin::platform
