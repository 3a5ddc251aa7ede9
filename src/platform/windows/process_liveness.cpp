#include "platform/process_liveness.hpp"

#include <windows.h>

#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

bool process_is_running(std::uint64_t pid) {
    if (pid == 0 || pid > 0xFFFFFFFFull) return false;
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    // A process we may not look at is still a process.
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code)) return true;
    return code == STILL_ACTIVE;
}

}  // namespace pelmarin::platform
