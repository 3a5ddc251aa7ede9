#include "platform/file_copy.hpp"

#include <windows.h>

#include <vector>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

DWORD copy_contents(HANDLE in, HANDLE out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return ::GetLastError();
        if (got == 0) return 0;
        if (DWORD err = write_all(out, buffer.data(), got)) return err;
    }
}

}  // namespace

Status copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (platform::holds_nul(from) || platform::holds_nul(to)) return platform::nul_path_error();
    // The source is not locked: others may go on reading, writing or deleting it.
    UniqueHandle in(::CreateFileW(win32_path(from).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return platform::os_error(static_cast<int>(::GetLastError()));
    if (::GetFileType(in.get()) != FILE_TYPE_DISK) return platform::os_error(ERROR_INVALID_PARAMETER);

    // CREATE_NEW never replaces an existing file or follows a link standing at the name. The copy
    // gets plain attributes, so its owner can read and write it whatever the source's were.
    UniqueHandle out(::CreateFileW(win32_path(to).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!out) return platform::os_error(static_cast<int>(::GetLastError()));
    DWORD err = copy_contents(in.get(), out.get());
    if (!::CloseHandle(out.release()) && err == 0) err = ::GetLastError();
    if (err != 0) {
        ::DeleteFileW(win32_path(to).c_str());
        return platform::os_error(static_cast<int>(err));
    }
    return {};
}

}  // namespace pelmarin::platform
