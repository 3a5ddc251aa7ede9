#include "platform/environment.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/windows/wide_text.hpp"

namespace pelmarin::platform {

std::optional<std::string> get_env(const char* name) {
    const std::wstring wide_name = wide_from_utf8(name);
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            // Zero is both "not set" and "set to the empty text".
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) {
            value.resize(n);
            return utf8_from_wide(value);
        }
        value.resize(n);  // n counts the terminating zero when the buffer was too small
    }
}

std::optional<std::filesystem::path> local_app_data_folder() {
    wchar_t* folder = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(hr) && folder != nullptr && folder[0] != L'\0') result = std::filesystem::path(folder);
    ::CoTaskMemFree(folder);
    return result;
}

}  // namespace pelmarin::platform
