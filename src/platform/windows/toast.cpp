#include "platform/toast.hpp"

#include <windows.h>

namespace pelmarin::platform {

// The Windows Runtime toast notifier is not wired up in this build yet: the toast is reported as
// not shown, and the caller logs it instead.
Result<bool> present_toast(const ToastRequest&) { return false; }

// The templates of Windows 8 are needed only before Windows 10 (major version 10).
bool toast_needs_legacy_template() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    // GetVersionExW reports what the program's manifest claims, not the system; ntdll tells the truth.
    auto get_version = reinterpret_cast<RtlGetVersion>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    if (get_version == nullptr || get_version(&version) != 0) return false;
    return version.dwMajorVersion < 10;
}

}  // namespace pelmarin::platform
