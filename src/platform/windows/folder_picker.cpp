/*
 * Shows the system's folder dialog and returns the chosen folder as UTF-8, or nothing when the
 * user cancels or a COM step fails. Each step runs only if the one before it succeeded, so all
 * failures look alike to the caller.
 */
#include "platform/folder_picker.hpp"

#include <windows.h>
#include <shobjidl.h>

namespace pelmarin::platform {
namespace {

std::string utf8_from_wide(const wchar_t* text) {
    // The length excludes the terminator, so neither conversion call writes one into the string.
    const int wide_len = static_cast<int>(wcslen(text));
    if (wide_len == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, wide_len, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, wide_len, out.data(), size, nullptr, nullptr);
    return out;
}

// Releases a COM interface on every path out of the picker.
template <class T>
struct ComRelease {
    T* ptr = nullptr;
    ~ComRelease() {
        if (ptr) ptr->Release();
    }
};

}  // namespace

bool folder_picker_available() { return true; }

std::optional<std::string> pick_folder() {
    // Success includes S_FALSE, for a thread already initialized this way, and needs a matching
    // CoUninitialize; a failure such as RPC_E_CHANGED_MODE must not get one.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::optional<std::string> chosen;
    {
        // The inner scope releases the dialog before CoUninitialize runs below.
        ComRelease<IFileDialog> dialog;
        if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                       reinterpret_cast<void**>(&dialog.ptr)))) {
            FILEOPENDIALOGOPTIONS options = 0;
            // Show blocks until the dialog closes, and cancelling it returns a failure code.
            if (SUCCEEDED(dialog.ptr->GetOptions(&options)) &&
                SUCCEEDED(dialog.ptr->SetOptions(options | FOS_PICKFOLDERS)) && SUCCEEDED(dialog.ptr->Show(nullptr))) {
                ComRelease<IShellItem> item;
                if (SUCCEEDED(dialog.ptr->GetResult(&item.ptr))) {
                    PWSTR path = nullptr;
                    if (SUCCEEDED(item.ptr->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path != nullptr) {
                        chosen = utf8_from_wide(path);
                        CoTaskMemFree(path);
                    }
                }
            }
        }
    }
    if (SUCCEEDED(init)) CoUninitialize();
    if (chosen && chosen->empty()) chosen.reset();
    return chosen;
}

}  // namespace pelmarin::platform
