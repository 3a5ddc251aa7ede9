/*
 * Asks Windows for the running executable's full path, retrying with a larger buffer until it
 * fits.
 */
#include "platform/current_program.hpp"

#include <windows.h>

#include <string>

#include "platform/os_error.hpp"

namespace pelmarin::platform {

Result<std::filesystem::path> current_program_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return platform::os_error(static_cast<int>(::GetLastError()));
        // A full buffer means the path was cut off.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        // Sizes go 260, 520, 1040 and so on; a path of exactly 260 characters needs the second
        // round, for its terminating zero.
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace pelmarin::platform
