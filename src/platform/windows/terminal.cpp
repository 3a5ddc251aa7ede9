/*
 * Switches the Windows console to raw key input and VT output, turns its input records into
 * terminal events, and restores it afterwards. open_terminal() saves the original modes and code
 * page, installs the handlers, takes the console and enters the alternate screen. This state is
 * global because the system calls the handlers without an object, so one terminal can be open at a
 * time. leave_screen() and enter_screen() lend the console to another program and take it back in
 * between.
 */
#include "platform/terminal.hpp"

#include <windows.h>

#include <string>

#include "platform/os_error.hpp"

namespace pelmarin::platform {
namespace {

// No bracketed paste here: the console is read as key records, and it turns a paste into the
// same key records as typing (a line break into Enter), so nothing could tell the two apart.
// Asking the terminal to mark pastes would only bring its markers in as keys.
constexpr std::string_view kEnterScreen = "\x1b[?1049h";
// Cursor shown, attributes reset, first screen back.
constexpr std::string_view kLeaveScreen = "\x1b[?25h\x1b[0m\x1b[?1049l";

// What the console-control and crash handlers need to give the console back.
HANDLE g_in = INVALID_HANDLE_VALUE;
HANDLE g_out = INVALID_HANDLE_VALUE;
// The modes and the code page are saved before take_console() changes them; saved later, they
// would restore raw mode.
DWORD g_saved_in_mode = 0;
DWORD g_saved_out_mode = 0;
UINT g_saved_output_cp = 0;
// 1 while the console has modes to restore. Changed with interlocked calls because the control
// handler runs on a thread of its own.
volatile LONG g_console_taken = 0;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

ErrorChain win32_failure(std::string context) {
    return platform::os_error(static_cast<int>(GetLastError())).context(std::move(context));
}

// Used where no error can be reported, such as in the handlers. It gives up on a failure or on
// zero bytes written, so it cannot loop forever there.
void write_all_raw(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(g_out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

// The exchange lets just one caller restore, even if a handler and close() meet; the others return
// at once. The leaving sequences go out first, while VT processing is still on; after the mode is
// restored they could show up as text.
void give_console_back() {
    if (InterlockedExchange(&g_console_taken, 0) == 0) return;
    write_all_raw(kLeaveScreen);
    SetConsoleMode(g_in, g_saved_in_mode);
    SetConsoleMode(g_out, g_saved_out_mode);
    SetConsoleOutputCP(g_saved_output_cp);
}

BOOL WINAPI on_console_control(DWORD) {
    give_console_back();
    return FALSE;  // the default handling still ends the process
}

// Passes the crash on to the filter that was installed before, or to the system's normal handling
// if there was none.
LONG WINAPI on_crash(EXCEPTION_POINTERS* info) {
    give_console_back();
    return g_previous_filter ? g_previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// Named keys are recognised by virtual-key code, and what remains by its UTF-16 unit.
// high_surrogate belongs to the caller because the two halves of a character arrive in separate
// records, so the first must survive until a later call.
KeyEvent key_of(const KEY_EVENT_RECORD& key, wchar_t& high_surrogate) {
    KeyEvent event;
    event.kind = key.bKeyDown ? KeyKind::press : KeyKind::release;
    const WORD vk = key.wVirtualKeyCode;
    switch (vk) {
        case VK_RETURN: event.key = Key::enter; return event;
        case VK_BACK: event.key = Key::backspace; return event;
        case VK_TAB: event.key = Key::tab; return event;
        case VK_ESCAPE: event.key = Key::esc; return event;
        case VK_UP: event.key = Key::up; return event;
        case VK_DOWN: event.key = Key::down; return event;
        case VK_LEFT: event.key = Key::left; return event;
        case VK_RIGHT: event.key = Key::right; return event;
        case VK_HOME: event.key = Key::home; return event;
        case VK_END: event.key = Key::end; return event;
        case VK_PRIOR: event.key = Key::page_up; return event;
        case VK_NEXT: event.key = Key::page_down; return event;
        case VK_INSERT: event.key = Key::insert; return event;
        case VK_DELETE: event.key = Key::del; return event;
        default: break;
    }
    // The function key codes are consecutive: VK_F5 is 0x74 and VK_F1 is 0x70, which gives 5.
    if (vk >= VK_F1 && vk <= VK_F24) {
        event.key = Key::function;
        event.function_number = vk - VK_F1 + 1;
        return event;
    }
    const wchar_t unit = key.uChar.UnicodeChar;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_surrogate = unit;
        event.key = Key::other;
        event.kind = KeyKind::repeat;  // half a character: nothing to act on yet
        return event;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF && high_surrogate != 0) {
        event.key = Key::character;
        // Joins the two halves: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        event.ch = 0x10000 + ((static_cast<char32_t>(high_surrogate) - 0xD800) << 10) + (unit - 0xDC00);
        high_surrogate = 0;
        return event;
    }
    // Control characters (Ctrl with a letter) are not characters of their own.
    if (unit >= 0x20 && unit != 0x7F) {
        event.key = Key::character;
        event.ch = unit;
    } else {
        // Keys without a character, such as Shift alone, have unit 0 and also end here.
        event.key = Key::other;
    }
    return event;
}

class WindowsTerminal final : public Terminal {
public:
    ~WindowsTerminal() override { (void)close(); }

    // Measures the visible window, not the scrollback buffer. The edges are inclusive, hence the +
    // 1: Left 0 and Right 119 are 120 columns.
    Result<TerminalSize> size() override {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(g_out, &info)) return win32_failure("failed to read the console size");
        return TerminalSize{static_cast<std::uint16_t>(info.srWindow.Right - info.srWindow.Left + 1),
                            static_cast<std::uint16_t>(info.srWindow.Bottom - info.srWindow.Top + 1)};
    }

    // One WriteFile call may take only part of the bytes, so the loop continues with the rest.
    Status write(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!WriteFile(g_out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
                return win32_failure("failed to write to the console");
            }
            bytes.remove_prefix(written);
        }
        return {};
    }

    // Waits until a record arrives and takes exactly one. Mouse, focus and menu records give an
    // empty event, so the caller must accept events that carry nothing.
    Result<TerminalEvent> read_event() override {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (!ReadConsoleInputW(g_in, &record, 1, &count)) return win32_failure("failed to read console input");
        if (count == 0) return TerminalEvent{};
        switch (record.EventType) {
            case KEY_EVENT: return TerminalEvent::of_key(key_of(record.Event.KeyEvent, high_surrogate_));
            case WINDOW_BUFFER_SIZE_EVENT: return TerminalEvent::resized();
            default: return TerminalEvent{};
        }
    }

    void leave_screen() override { give_console_back(); }

    void enter_screen() override {
        // A console that is already taken is left alone; otherwise a repeated call would throw
        // away pending keys.
        if (g_console_taken) return;
        take_console();
        // Whatever was typed or pasted meanwhile was meant for the other program: read now, a
        // 'q' would quit and a path would join the one just chosen.
        FlushConsoleInputBuffer(g_in);
        write_all_raw(kEnterScreen);
    }

    // May be called again, as the destructor does after an explicit close. The console is restored
    // while the handlers are still installed, so an interruption before that point is still
    // covered.
    Status close() override {
        if (closed_) return {};
        closed_ = true;
        give_console_back();
        SetConsoleCtrlHandler(on_console_control, FALSE);
        SetUnhandledExceptionFilter(g_previous_filter);
        return {};
    }

    // Raw input with window-size events; VT output in UTF-8.
    static bool take_console() {
        // Without processed input, Ctrl+C arrives as a key instead of a signal. The quick edit bit
        // is honoured only together with ENABLE_EXTENDED_FLAGS, so that flag is needed to turn it
        // off.
        const DWORD in_mode = (g_saved_in_mode | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS) &
                              ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                                  ENABLE_MOUSE_INPUT | ENABLE_QUICK_EDIT_MODE);
        const DWORD out_mode = g_saved_out_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
        if (!SetConsoleMode(g_in, in_mode)) return false;
        // Set between the two mode changes: from here on there is something to undo, so
        // give_console_back() also restores the input mode when the output mode is refused.
        InterlockedExchange(&g_console_taken, 1);
        if (!SetConsoleMode(g_out, out_mode)) return false;
        SetConsoleOutputCP(CP_UTF8);
        return true;
    }

private:
    bool closed_ = false;
    wchar_t high_surrogate_ = 0;
};

}  // namespace

Result<std::unique_ptr<Terminal>> open_terminal() {
    g_in = GetStdHandle(STD_INPUT_HANDLE);
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    // Fails when input is redirected from a file or a pipe. Nothing has been changed by then, so
    // there is nothing to undo.
    if (!GetConsoleMode(g_in, &g_saved_in_mode)) return win32_failure("failed to enable raw mode");
    if (!GetConsoleMode(g_out, &g_saved_out_mode)) return win32_failure("failed to enter the alternate screen");
    g_saved_output_cp = GetConsoleOutputCP();

    // The handlers go in before the console is changed, so there is no moment when an interrupted
    // process would leave it raw.
    SetConsoleCtrlHandler(on_console_control, TRUE);
    g_previous_filter = SetUnhandledExceptionFilter(on_crash);
    auto terminal = std::make_unique<WindowsTerminal>();
    if (!WindowsTerminal::take_console()) {
        // The flag tells which step failed: still 0 means the input mode, 1 means the output mode.
        // The error is built before close(), whose own calls could replace the last error code.
        ErrorChain error = win32_failure(g_console_taken ? "the console does not accept VT sequences"
                                                         : "failed to enable raw mode");
        (void)terminal->close();
        return error;
    }
    if (Status written = terminal->write(kEnterScreen); !written) {
        (void)terminal->close();
        return std::move(written).error().context("failed to enter the alternate screen");
    }
    return std::unique_ptr<Terminal>(std::move(terminal));
}

}  // namespace pelmarin::platform
