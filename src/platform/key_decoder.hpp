#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal_event.hpp"

namespace pelmarin::platform {

// Turns the bytes a terminal sends into key presses: UTF-8 characters, the control keys, and
// the CSI (ESC '[') and SS3 (ESC 'O') sequences of the arrows, Home/End and function keys.
// Control bytes other than Tab, Enter, Backspace and Esc become Key::other, so Ctrl+R is never
// taken for 'r'.
//
// An Esc byte alone cannot be told from the start of a sequence until the sender pauses: over
// ssh or on a loaded machine the bytes of one arrow key can arrive tens of milliseconds apart,
// so the bytes held count as keys of their own only once kSequenceGap has passed without
// another byte.
//
// Text that a terminal in bracketed-paste mode sends between ESC "[200~" and ESC "[201~" is one
// paste event holding those bytes unchanged, however many reads it takes; nothing inside it is
// read as a key. A terminal may drop the end marker, and a pasted text may hold a start marker
// of its own: a paste that pauses for kPasteGap ends there, with what came as its text, so that
// the keys after it are keys again.
class KeyDecoder {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSequenceGap{100};
    static constexpr std::chrono::milliseconds kPasteGap{1000};

    // Bytes read at `at`.
    void feed(std::string_view bytes, Clock::time_point at) {
        pending_ += bytes;
        last_byte_at_ = at;
    }

    // The next complete key or paste, or nothing when the bytes so far end inside a sequence,
    // a character or a paste.
    std::optional<TerminalEvent> next();

    // When a pause would turn the bytes held into keys or end the paste; nothing when no byte
    // waits for another.
    std::optional<Clock::time_point> deadline() const;

    // At `now`, once the deadline has passed without another byte: the next key of the bytes
    // held (a lone Esc, a cut sequence or character), or the unfinished paste with what came.
    // Nothing before the deadline.
    std::optional<TerminalEvent> expire(Clock::time_point now);

private:
    std::optional<TerminalEvent> next_pasted();

    std::string pending_;
    bool pasting_ = false;
    std::string pasted_;  // the paste so far, while `pasting_`
    Clock::time_point last_byte_at_{};
};

}  // namespace pelmarin::platform
