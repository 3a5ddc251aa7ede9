#pragma once

#include <string>
#include <utility>

namespace pelmarin::platform {

// The keys the terminal reports. Keys the screen has no use for still arrive (as `other` or
// `function` with their number) so a caller can tell "some key" from "no event".
enum class Key {
    character,  // `ch` holds the character as typed (Shift gives the capital letter)
    enter,
    backspace,
    tab,
    esc,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    function,  // `function_number` holds n of Fn
    other,
};

enum class KeyKind { press, repeat, release };

struct KeyEvent {
    Key key = Key::other;
    char32_t ch = 0;          // only for Key::character
    int function_number = 0;  // only for Key::function
    KeyKind kind = KeyKind::press;

    static KeyEvent character(char32_t c) { return {Key::character, c, 0, KeyKind::press}; }
    static KeyEvent of(Key k) { return {k, 0, 0, KeyKind::press}; }
    static KeyEvent function_key(int n) { return {Key::function, 0, n, KeyKind::press}; }

    bool is_char(char32_t c) const { return key == Key::character && ch == c; }
    bool operator==(const KeyEvent&) const = default;
};

enum class TerminalEventType { key, paste, resize, continued, other };

// One console event: a key, text pasted into the terminal (all of it, as one event, so that no
// pasted character is taken for a key), a change of the window size, the program continuing
// after a stop (the console was the shell's meanwhile, so whatever it shows now is unknown), or
// anything else (focus, mouse).
struct TerminalEvent {
    TerminalEventType type = TerminalEventType::other;
    KeyEvent key;      // only for TerminalEventType::key
    std::string text;  // only for TerminalEventType::paste: the bytes as the terminal sent them

    static TerminalEvent of_key(KeyEvent k) { return {TerminalEventType::key, k, {}}; }
    static TerminalEvent pasted(std::string t) { return {TerminalEventType::paste, {}, std::move(t)}; }
    static TerminalEvent resized() { return {TerminalEventType::resize, {}, {}}; }
    static TerminalEvent continued() { return {TerminalEventType::continued, {}, {}}; }
    bool operator==(const TerminalEvent&) const = default;
};

}  // namespace pelmarin::platform
