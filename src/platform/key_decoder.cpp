#include "platform/key_decoder.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace pelmarin::platform {
namespace {

constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr int kPasteStartNumber = 200;

struct Decoded {
    std::size_t length = 0;  // 0: incomplete
    KeyEvent key;
    bool paste_start = false;  // the bytes were ESC "[200~", not a key
};

KeyEvent tilde_key(int number) {
    switch (number) {
        case 1: case 7: return KeyEvent::of(Key::home);
        case 2: return KeyEvent::of(Key::insert);
        case 3: return KeyEvent::of(Key::del);
        case 4: case 8: return KeyEvent::of(Key::end);
        case 5: return KeyEvent::of(Key::page_up);
        case 6: return KeyEvent::of(Key::page_down);
        case 11: case 12: case 13: case 14: case 15: return KeyEvent::function_key(number - 10);
        case 17: case 18: case 19: case 20: case 21: return KeyEvent::function_key(number - 11);
        case 23: case 24: return KeyEvent::function_key(number - 12);
        default: return KeyEvent::of(Key::other);
    }
}

// The key of a final letter shared by CSI and SS3: arrows, Home, End and F1 to F4.
KeyEvent letter_key(char final) {
    switch (final) {
        case 'A': return KeyEvent::of(Key::up);
        case 'B': return KeyEvent::of(Key::down);
        case 'C': return KeyEvent::of(Key::right);
        case 'D': return KeyEvent::of(Key::left);
        case 'H': return KeyEvent::of(Key::home);
        case 'F': return KeyEvent::of(Key::end);
        case 'P': return KeyEvent::function_key(1);
        case 'Q': return KeyEvent::function_key(2);
        case 'R': return KeyEvent::function_key(3);
        case 'S': return KeyEvent::function_key(4);
        case 'M': return KeyEvent::of(Key::enter);  // keypad Enter in application mode
        default: return KeyEvent::of(Key::other);
    }
}

// ESC '[' parameters intermediates final; modifiers in the parameters are not looked at.
Decoded decode_csi(std::string_view b) {
    std::size_t i = 2;
    while (i < b.size() && static_cast<unsigned char>(b[i]) >= 0x30 && static_cast<unsigned char>(b[i]) <= 0x3F) ++i;
    const std::string_view params = b.substr(2, i - 2);
    while (i < b.size() && static_cast<unsigned char>(b[i]) >= 0x20 && static_cast<unsigned char>(b[i]) <= 0x2F) ++i;
    if (i >= b.size()) return {};
    const char final = b[i];
    if (static_cast<unsigned char>(final) < 0x40 || static_cast<unsigned char>(final) > 0x7E) {
        return {i + 1, KeyEvent::of(Key::other)};  // not a sequence after all
    }
    if (final == '~') {
        int number = 0;
        const auto parsed = std::from_chars(params.data(), params.data() + params.size(), number);
        if (number == kPasteStartNumber && parsed.ptr == params.data() + params.size()) {
            return {i + 1, KeyEvent::of(Key::other), true};
        }
        return {i + 1, tilde_key(number)};
    }
    return {i + 1, letter_key(final)};
}

Decoded decode_utf8(std::string_view b) {
    const auto lead = static_cast<unsigned char>(b[0]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; cp = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; cp = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; cp = lead & 0x07; }
    else return {1, KeyEvent::of(Key::other)};
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= b.size()) return {};
        const auto c = static_cast<unsigned char>(b[i]);
        if ((c & 0xC0) != 0x80) return {i, KeyEvent::of(Key::other)};
        cp = (cp << 6) | (c & 0x3F);
    }
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {length, KeyEvent::of(Key::other)};
    return {length, KeyEvent::character(cp)};
}

Decoded decode_one(std::string_view b) {
    const auto c = static_cast<unsigned char>(b[0]);
    switch (c) {
        case 0x0D: return {1, KeyEvent::of(Key::enter)};
        case 0x09: return {1, KeyEvent::of(Key::tab)};
        case 0x08: case 0x7F: return {1, KeyEvent::of(Key::backspace)};
        case 0x1B: break;
        default:
            if (c < 0x20) return {1, KeyEvent::of(Key::other)};
            if (c < 0x80) return {1, KeyEvent::character(c)};
            return decode_utf8(b);
    }
    if (b.size() < 2) return {};
    if (b[1] == '[') return decode_csi(b);
    if (b[1] == 'O') {
        if (b.size() < 3) return {};
        return {3, letter_key(b[2])};
    }
    if (b[1] == 0x1B) return {1, KeyEvent::of(Key::esc)};
    // Alt with a key: the modifier is not looked at, the key counts.
    Decoded rest = decode_one(b.substr(1));
    if (rest.length == 0) return {};
    return {rest.length + 1, rest.key};
}

}  // namespace

std::optional<TerminalEvent> KeyDecoder::next() {
    if (pasting_) return next_pasted();
    if (pending_.empty()) return std::nullopt;
    const Decoded d = decode_one(pending_);
    if (d.length == 0) return std::nullopt;
    pending_.erase(0, d.length);
    if (d.paste_start) {
        pasting_ = true;
        return next_pasted();
    }
    return TerminalEvent::of_key(d.key);
}

// Each byte of a paste is looked at once or, near the end of a read, a few times: a paste of
// any size costs in proportion to its length.
std::optional<TerminalEvent> KeyDecoder::next_pasted() {
    const std::size_t end = pending_.find(kPasteEnd);
    if (end == std::string::npos) {
        // The end marker may be cut by the read: its first bytes wait for the rest.
        const std::size_t kept = std::min(pending_.size(), kPasteEnd.size() - 1);
        pasted_.append(pending_, 0, pending_.size() - kept);
        pending_.erase(0, pending_.size() - kept);
        return std::nullopt;
    }
    pasted_.append(pending_, 0, end);
    pending_.erase(0, end + kPasteEnd.size());
    pasting_ = false;
    return TerminalEvent::pasted(std::exchange(pasted_, {}));
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::deadline() const {
    if (pasting_) return last_byte_at_ + kPasteGap;
    if (pending_.empty()) return std::nullopt;
    return last_byte_at_ + kSequenceGap;
}

std::optional<TerminalEvent> KeyDecoder::expire(Clock::time_point now) {
    const std::optional<Clock::time_point> due = deadline();
    if (!due || now < *due) return std::nullopt;
    if (pasting_) {
        // The first bytes of an end marker that never finished are text like the rest.
        pasted_ += pending_;
        pending_.clear();
        pasting_ = false;
        return TerminalEvent::pasted(std::exchange(pasted_, {}));
    }
    if (auto event = next()) return event;
    if (pasting_ || pending_.empty()) return std::nullopt;
    // What is left is the start of a sequence or character that never finished.
    const bool esc = pending_[0] == 0x1B;
    pending_.erase(0, 1);
    return TerminalEvent::of_key(KeyEvent::of(esc ? Key::esc : Key::other));
}

}  // namespace pelmarin::platform
