#include "platform/pid_file_lock.hpp"

#include <windows.h>

#include <chrono>
#include <thread>
#include <utility>

#include "platform/nul_path.hpp"
#include "platform/os_error.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/same_file.hpp"
#include "platform/windows/win32_handle.hpp"

namespace pelmarin::platform {
namespace {

// A take starts over when the file it opened was deleted or replaced before it held the lock (a
// holder that lets go deletes its file, and until its last handle closes the name can be opened
// by nobody). Each start over means that another process moved.
constexpr int kAttempts = 100;
constexpr auto kPause = std::chrono::milliseconds(20);

// Windows locks are mandatory: a locked byte cannot be read by anyone else. The lock lies far
// past any pid, so that the file's text stays readable while it is held.
constexpr DWORD kLockOffsetHigh = 0x40000000;

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Opens the entry the path names itself, a link not followed.
UniqueHandle open_entry(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    return UniqueHandle(::CreateFileW(win32_path(path).c_str(), access, kShareAll, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// A regular file that no other name reaches: what may be locked and written. A reparse point
// that is no link (a cloud placeholder) keeps its bytes behind a filter; it is replaced too.
bool own_regular_file(HANDLE file) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
        !::GetFileInformationByHandle(file, &info))
        return false;
    return !(tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
           ::GetFileType(file) == FILE_TYPE_DISK && info.nNumberOfLinks == 1;
}

// Sets the entry open as `file` (not whatever the path names by then) to be deleted when its last
// handle closes: 0 or the error.
DWORD delete_open_entry(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) ? 0
                                                                                                     : ::GetLastError();
}

// Deletes what stands at the path when it is no file of its own (a link, whose target stays
// untouched, or a second name of another file). It is judged and deleted through one handle, so a
// regular file that another taker made there meanwhile is never the one deleted. 0 or the error.
DWORD delete_unless_own_file(const std::filesystem::path& path) {
    UniqueHandle entry = open_entry(path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (!entry) {
        const DWORD err = ::GetLastError();
        return err == ERROR_FILE_NOT_FOUND ? 0 : err;
    }
    return own_regular_file(entry.get()) ? 0 : delete_open_entry(entry.get());
}

}  // namespace

Result<std::optional<PidFileLock>> PidFileLock::take(const std::filesystem::path& path) {
    if (holds_nul(path)) return nul_path_error();
    DWORD last_error = ERROR_RETRY;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        UniqueHandle file = open_entry(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
        if (!file) {
            last_error = ::GetLastError();
            // A file whose holder deleted it cannot be opened until its last handle closes.
            if (last_error != ERROR_ACCESS_DENIED) return os_error(static_cast<int>(last_error));
            std::this_thread::sleep_for(kPause);
            continue;
        }
        if (!own_regular_file(file.get())) {
            file.reset();
            if (DWORD err = delete_unless_own_file(path)) return os_error(static_cast<int>(err));
            continue;
        }
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return std::optional<PidFileLock>();
            return os_error(static_cast<int>(err));
        }
        // The holder before may have deleted the file between this open and this lock; a lock on
        // a file no longer at the path keeps nobody out.
        UniqueHandle named = open_entry(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
        if (!named || !same_file(file.get(), named.get())) {
            last_error = named ? ERROR_RETRY : ::GetLastError();
            continue;
        }
        return std::optional<PidFileLock>(PidFileLock(path, reinterpret_cast<std::intptr_t>(file.release())));
    }
    return os_error(static_cast<int>(last_error));
}

void PidFileLock::release() {
    if (handle_ == -1) return;
    UniqueHandle file(handle_of(std::exchange(handle_, -1)));
    // Deleted before the lock goes, so that no one takes the lock on a file about to vanish
    // without seeing that it did (see take). The held handle has no right to delete: a reader
    // that does not share deletion may open the file meanwhile. A file open in such a reader now
    // stays behind, which keeps nobody out.
    UniqueHandle entry = open_entry(path_, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (entry && same_file(file.get(), entry.get())) (void)delete_open_entry(entry.get());
}

Status PidFileLock::write(std::string_view text) {
    const HANDLE file = handle_of(handle_);
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return os_error(static_cast<int>(::GetLastError()));
    if (DWORD err = write_all(file, text.data(), text.size())) return os_error(static_cast<int>(err));
    // Whatever lies past the new text is cut off.
    if (!::SetEndOfFile(file)) return os_error(static_cast<int>(::GetLastError()));
    return {};
}

}  // namespace pelmarin::platform
