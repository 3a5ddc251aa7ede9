#include "platform/clipboard.hpp"

#include <windows.h>

#include "platform/os_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace pelmarin::platform {
namespace {

// Closes the clipboard, which only one program at a time may hold open.
struct OpenClipboardGuard {
    ~OpenClipboardGuard() { ::CloseClipboard(); }
};

}  // namespace

Result<std::string> read_clipboard_text() {
    if (!::OpenClipboard(nullptr))
        return platform::os_error(static_cast<int>(::GetLastError())).context("failed to open clipboard");
    OpenClipboardGuard guard;
    HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) {
        const DWORD err = ::GetLastError();
        if (err != ERROR_SUCCESS) return platform::os_error(static_cast<int>(err)).context("clipboard does not contain text");
        return ErrorChain::message("clipboard does not contain text");
    }
    const auto* text = static_cast<const wchar_t*>(::GlobalLock(data));
    if (text == nullptr) return platform::os_error(static_cast<int>(::GetLastError())).context("clipboard does not contain text");
    // The text ends at its first zero unit, or at the end of the memory block if it has none.
    const size_t capacity = ::GlobalSize(data) / sizeof(wchar_t);
    size_t length = 0;
    while (length < capacity && text[length] != L'\0') ++length;
    std::string utf8 = utf8_from_wide(std::wstring_view(text, length));
    ::GlobalUnlock(data);
    return utf8;
}

}  // namespace pelmarin::platform
