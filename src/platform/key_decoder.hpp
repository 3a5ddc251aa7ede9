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
//
// Text that a terminal in bracketed-paste mode sends between ESC "[200~" and ESC "[201~" is one
// paste event holding those bytes unchanged, however many reads it takes; nothing inside it is
// read as a key, not even a pause in the middle of it.
class KeyDecoder {
public:
    void feed(std::string_view bytes) { pending_ += bytes; }

    // The next complete key or paste, or nothing when the bytes so far end inside a sequence,
    // a character or a paste.
    std::optional<TerminalEvent> next();

    // After a pause: the bytes left (a lone Esc, a cut sequence or character) as keys. An
    // unfinished paste waits for its end.
    std::optional<TerminalEvent> flush();

    // Whether bytes wait that a pause would turn into keys.
    bool has_pending() const { return !pasting_ && !pending_.empty(); }

private:
    std::optional<TerminalEvent> next_pasted();

    std::string pending_;
    bool pasting_ = false;
    std::string pasted_;  // the paste so far, while `pasting_`
};

}  // namespace pelmarin::platform
