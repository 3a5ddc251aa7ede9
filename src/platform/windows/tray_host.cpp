// The notification-area icon: a hidden window whose procedure receives the icon's messages.
// The full NOTIFYICONDATAW (976 bytes) is declared only for Vista and later.
#undef NTDDI_VERSION
#undef _WIN32_WINNT
#define NTDDI_VERSION 0x0A000000
#define _WIN32_WINNT 0x0A00
#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "platform/os_error.hpp"
#include "platform/tray_host.hpp"
#include "platform/windows/wide_text.hpp"

static_assert(sizeof(NOTIFYICONDATAW) == 976, "the icon record must be the full NOTIFYICONDATAW");

namespace pelmarin::platform {
namespace {

constexpr const wchar_t* kClassName = L"PelmarinTrayClass";
constexpr const wchar_t* kWindowTitle = L"Pelmarin";
constexpr UINT kIconId = 1;
constexpr UINT kCallbackMessage = WM_USER + 1;

// Has to be called directly after the failed call, before another Win32 call can overwrite the
// thread's last error.
ErrorChain last_error(const char* call) {
    return platform::os_error(static_cast<int>(::GetLastError())).context(std::string(call) + " failed");
}

class WindowsTrayHost;

// Set before the window exists, read by its procedure from the first message on.
WindowsTrayHost* current_host = nullptr;
// Is 0 until registered and stays 0 if that fails. The procedure tests for 0 first, because
// WM_NULL is also 0 and show_menu posts it.
UINT taskbar_created_message = 0;

// Declared ahead because create_window stores its address in the window class, while its body
// needs the complete host class.
LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Keeps the last icon record, so that later tooltip changes and the removal name the same icon by
// window and id. The events are held by reference and must outlive the host.
class WindowsTrayHost final : public TrayHost {
public:
    explicit WindowsTrayHost(TrayEvents& events) : events_(events) {}

    Status create_window() {
        HMODULE module = ::GetModuleHandleW(nullptr);
        if (module == nullptr) return last_error("GetModuleHandleW");
        // The result of the registration is not looked at: a class left by an earlier host in this
        // process can be used again, and without any class CreateWindowExW fails and reports the
        // error.
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = tray_window_proc;
        window_class.hInstance = module;
        window_class.lpszClassName = kClassName;
        ::RegisterClassExW(&window_class);
        // Style 0 has no WS_VISIBLE, so nothing appears. It is still a top-level window and not a
        // message-only one, which would miss the broadcast sent when the taskbar is created.
        window_ = ::CreateWindowExW(0, kClassName, kWindowTitle, 0, 0, 0, 0, 0, nullptr, nullptr, module, nullptr);
        if (window_ == nullptr) return last_error("CreateWindowExW");
        return {};
    }

    ~WindowsTrayHost() override {
        if (icon_ != nullptr) ::DestroyIcon(icon_);
        // Later messages then go straight to DefWindowProcW. The comparison leaves a newer host in
        // place if one has taken over.
        if (current_host == this) current_host = nullptr;
    }

    // May run repeatedly: the icon of the earlier call is destroyed and the record is built
    // afresh. The new icon has to stay alive in icon_ because record_ refers to it.
    void add_icon(const std::string& tooltip, const std::filesystem::path& program_path) override {
        if (icon_ != nullptr) ::DestroyIcon(icon_);
        icon_ = load_tray_icon(program_path);
        std::memset(&record_, 0, sizeof record_);
        record_.cbSize = sizeof record_;
        record_.hWnd = window_;
        record_.uID = kIconId;
        // Tells the shell which fields of the record are filled in; a field without its flag is
        // ignored.
        record_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        record_.uCallbackMessage = kCallbackMessage;
        record_.hIcon = icon_;
        const std::u16string units = tray_tooltip_units(tooltip);
        // szTip holds 128 units, so the text may have at most 127 for the terminator to fit. Both
        // this copy and the one in set_tooltip rely on tray_tooltip_units to keep to that.
        std::memcpy(record_.szTip, units.data(), units.size() * sizeof(char16_t));
        record_.szTip[units.size()] = L'\0';
        ::Shell_NotifyIconW(NIM_ADD, &record_);
    }

    void remove_icon() override { ::Shell_NotifyIconW(NIM_DELETE, &record_); }

    void set_tooltip(const std::string& tooltip) override {
        const std::u16string units = tray_tooltip_units(tooltip);
        std::memcpy(record_.szTip, units.data(), units.size() * sizeof(char16_t));
        record_.szTip[units.size()] = L'\0';
        // Only the copy's flags are narrowed, so the shell changes nothing but the tip, and
        // record_ keeps the flags set by add_icon.
        NOTIFYICONDATAW change = record_;
        change.uFlags = NIF_TIP;
        ::Shell_NotifyIconW(NIM_MODIFY, &change);
    }

    // Builds a new popup for each call and blocks until it closes, which is why the menu can be
    // destroyed straight afterwards. The choice is not returned here: it reaches the window
    // procedure as WM_COMMAND with the entry's id.
    Status show_menu(const std::vector<TrayMenuEntry>& entries) override {
        HMENU menu = ::CreatePopupMenu();
        if (menu == nullptr) return last_error("CreatePopupMenu");
        UINT position = 0;
        for (const TrayMenuEntry& entry : entries) {
            if (entry.separator) {
                ::InsertMenuW(menu, position++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
                continue;
            }
            const std::wstring text = wide_from_utf8(entry.text);
            ::InsertMenuW(menu, position++, MF_BYPOSITION | MF_STRING | (entry.checked ? MF_CHECKED : 0), entry.id,
                          text.c_str());
        }
        POINT cursor{0, 0};
        // Without a cursor position the menu opens at the screen's origin instead of not at all.
        if (!::GetCursorPos(&cursor)) cursor = POINT{0, 0};
        // Without the foreground the menu would not close when the user clicks elsewhere.
        ::SetForegroundWindow(window_);
        ::TrackPopupMenu(menu, TPM_BOTTOMALIGN | TPM_LEFTALIGN | TPM_LEFTBUTTON, cursor.x, cursor.y, 0, window_,
                         nullptr);
        ::PostMessageW(window_, WM_NULL, 0, 0);
        ::DestroyMenu(menu);
        return {};
    }

    // Only queues the request. DefWindowProcW answers WM_CLOSE by destroying the window,
    // WM_DESTROY then posts the quit message, and run_message_loop returns.
    void close() override { ::PostMessageW(window_, WM_CLOSE, 0, 0); }

    void run_message_loop() override {
        MSG message;
        // GetMessageW gives 0 for WM_QUIT and -1 for an error. Comparing with > 0 ends the loop on
        // both, where a plain truth test would keep going on -1.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }

    TrayEvents& events() { return events_; }

private:
    // Looks for the icon file beside the program and gives null when it is not there. The handle
    // is loaded from a file and not shared, so the caller has to destroy it.
    static HICON load_tray_icon(const std::filesystem::path& program_path) {
        const std::filesystem::path icon = program_path.parent_path() / L"pelmarin.ico";
        std::error_code ec;
        if (!std::filesystem::exists(icon, ec)) return nullptr;
        return static_cast<HICON>(::LoadImageW(nullptr, icon.c_str(), IMAGE_ICON, 16, 16,
                                               LR_LOADFROMFILE | LR_DEFAULTSIZE));
    }

    TrayEvents& events_;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    NOTIFYICONDATAW record_{};
};

// Passes the messages of interest to the events object and then hands every message to
// DefWindowProcW, which WM_CLOSE and window creation depend on.
LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (current_host != nullptr) {
        TrayEvents& events = current_host->events();
        if (message == kCallbackMessage) {
            events.on_icon_message(static_cast<unsigned>(lparam));
        } else if (message == WM_COMMAND) {
            // A menu command carries its id in the low word, so entry ids have to fit in 16 bits.
            events.on_command(LOWORD(wparam));
        } else if (message == WM_DESTROY) {
            events.on_destroy();
            ::PostQuitMessage(0);
        } else if (taskbar_created_message != 0 && message == taskbar_created_message) {
            events.on_taskbar_created();
        }
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// The order matters: CreateWindowExW already sends messages to the procedure, so the registered
// message and current_host are set first. Moving the unique_ptr on return leaves the object where
// it is, so current_host stays valid. The procedure serves one host at a time, the latest created.
Result<std::unique_ptr<TrayHost>> TrayHost::create(TrayEvents& events, std::function<void(std::string_view)>) {
    taskbar_created_message = ::RegisterWindowMessageW(L"TaskbarCreated");
    auto host = std::make_unique<WindowsTrayHost>(events);
    current_host = host.get();
    if (Status created = host->create_window(); !created) {
        current_host = nullptr;
        return std::move(created).error();
    }
    return std::unique_ptr<TrayHost>(std::move(host));
}

Status shell_open_program(const std::filesystem::path& program, std::string_view parameter) {
    const std::wstring parameters = wide_from_utf8(parameter);
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
    // ShellExecuteW signals success by a value above 32; its result is no real handle.
    if (result <= 32) return platform::os_error(static_cast<int>(::GetLastError()));
    return {};
}

}  // namespace pelmarin::platform
