#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal_event.hpp"

namespace pelmarin::platform {

// Turns the bytes a terminal sends into key presses: UTF-8 characters, the control keys, and
// the CSI (ESC '[') and SS3 (ESC 'O') sequences of the arrows, Home/End and function keys.
// Control bytes other than Tab, Enter, Backspace and Esc become Key::other, so Ctrl+R is never
// taken for 'r'. An Esc byte alone cannot be told from the start of a sequence until the
// sender pauses; the reader calls flush() after a short wait without further bytes.
class KeyDecoder {
public:
    void feed(std::string_view bytes) { pending_ += bytes; }

    // The next complete key, or nothing when the bytes so far end inside a sequence.
    std::optional<KeyEvent> next();

    // After a pause: the bytes left (a lone Esc, a cut sequence or character) as keys.
    std::optional<KeyEvent> flush();

    bool has_pending() const { return !pending_.empty(); }

private:
    std::string pending_;
};

}  // namespace pelmarin::platform
