/*
 * Keeps a registry in memory and converts it to and from its text file. Keys sit in an ordered map
 * under their lower-cased path parts, so lookups ignore ASCII case and a key is directly followed
 * by those below it. parse_registry_text reads logical lines, opens a key with create for each
 * heading and adds values to it, giving up at the first damaged line; format_registry_text walks
 * the map back into text. Data of type 1 is held as UTF-8 and other types as raw bytes, so hex(1)
 * data is converted in both directions.
 */
#include "platform/linux/registry_store.hpp"

#include <cstdio>

#include "common/unicode_text.hpp"

namespace pelmarin::platform {
namespace {

// Windows folds names with its own upper-case table; the names this system and its tests
// use are ASCII, so folding A-Z is the whole rule here.
std::vector<std::string> folded(const std::vector<std::string>& parts) {
    std::vector<std::string> out;
    out.reserve(parts.size());
    for (const std::string& p : parts) out.push_back(ascii_lowercase(p));
    return out;
}

// Compares whole parts, so `software` is no prefix of `softwarex`. Both sides must already be
// folded.
bool starts_with(const std::vector<std::string>& whole, const std::vector<std::string>& prefix) {
    if (prefix.size() > whole.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (whole[i] != prefix[i]) return false;
    return true;
}

// Text that can stand between double quotes on one line; anything else is written as the
// hex(1) form, as a registry export does for such strings.
bool quotable(std::string_view text) {
    if (!is_valid_utf8(text)) return false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// Escapes just the two characters that read_quoted unescapes: `C:\a` is written as `"C:\\a"`.
std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string hex_bytes(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char hex[4];
        // Without the cast, a byte such as 0x80 would turn negative where char is signed and print
        // as `ff` digits.
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
        if (i > 0) out += ',';
        out += hex;
    }
    return out;
}

std::string format_value(const StoredValue& v) {
    std::string line = v.name.empty() ? "@" : quote(v.name);
    line += '=';
    if (v.type == 1 && quotable(v.data)) {
        line += quote(v.data);
    } else if (v.type == 4 && v.data.size() == 4) {
        std::uint32_t n = 0;
        // The bytes are stored lowest first, so the loop starts at the last one: 02 01 00 00
        // becomes `dword:00000102`.
        for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
        char hex[16];
        std::snprintf(hex, sizeof hex, "dword:%08x", n);
        line += hex;
    } else {
        // The hex form of a string is UTF-16LE with a two-byte terminator, which the held text
        // lacks: `a` and a line feed give `61,00,0a,00,00,00`.
        std::string bytes = v.type == 1 ? utf8_to_utf16le(v.data) + std::string(2, '\0') : v.data;
        line += v.type == 3 ? std::string("hex:") : "hex(" + std::to_string(v.type) + "):";
        line += hex_bytes(bytes);
    }
    return line;
}

// One logical line of the file being read.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // Hands out views into the text given to the constructor, which must outlive them. Both LF and
    // CRLF endings are accepted, and the line number counts physical lines from 1.
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // After a last line without a newline this lands past the end, which the first test
        // catches; a final newline adds no empty line.
        pos_ = end + 1;
        ++number_;
        return true;
    }
    int number() const { return number_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    int number_ = 0;
};

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Reads a double-quoted string at the start of `s`; on success `s` is left after it.
bool read_quoted(std::string_view& s, std::string& out) {
    if (s.empty() || s.front() != '"') return false;
    out.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        // A backslash before any other character is ordinary text, so `"a\b"` reads as `a\b`.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[++i];
        } else if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Empty input is valid and means zero bytes. Otherwise each byte needs exactly two digits, with
// blanks allowed around the commas.
bool read_hex_bytes(std::string_view s, std::string& out) {
    out.clear();
    s = trim_blanks(s);
    if (s.empty()) return true;
    size_t i = 0;
    while (true) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        // Also refuses a trailing comma: after `01,` no pair is left to read.
        if (i + 2 > s.size()) return false;
        const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i == s.size()) return true;
        if (s[i] != ',') return false;
        ++i;
    }
}

// The data after "=": a quoted string, dword:XXXXXXXX, hex:... or hex(N):...
bool read_data(std::string_view s, StoredValue& value, std::string& why) {
    s = trim_blanks(s);
    if (!s.empty() && s.front() == '"') {
        std::string text;
        // Anything but blanks after the closing quote makes the whole value malformed.
        if (!read_quoted(s, text) || !trim_blanks(s).empty()) {
            why = "unterminated or malformed string";
            return false;
        }
        value.type = 1;
        value.data = std::move(text);
        return true;
    }
    if (s.starts_with("dword:")) {
        std::string_view digits = s.substr(6);
        if (digits.size() != 8) {
            why = "a dword needs eight hexadecimal digits";
            return false;
        }
        std::uint32_t n = 0;
        for (char c : digits) {
            const int d = hex_digit(c);
            if (d < 0) {
                why = "a dword needs eight hexadecimal digits";
                return false;
            }
            n = n * 16 + static_cast<std::uint32_t>(d);
        }
        value.type = 4;
        value.data.clear();
        // Stores the low byte first, the order format_value expects: `dword:00000102` becomes 02
        // 01 00 00.
        for (int i = 0; i < 4; ++i) value.data += static_cast<char>((n >> (8 * i)) & 0xFF);
        return true;
    }
    std::uint32_t type = 3;
    if (s.starts_with("hex(")) {
        const size_t close = s.find("):");
        // A close at 4 means nothing stands between the parentheses, as in `hex():`.
        if (close == std::string_view::npos || close == 4) {
            why = "malformed hex(type): prefix";
            return false;
        }
        type = 0;
        for (char c : s.substr(4, close - 4)) {
            const int d = hex_digit(c);
            // The limit is tested before multiplying by 16, so a ninth significant digit is
            // refused instead of overflowing 32 bits.
            if (d < 0 || type > 0xFFFFFFF) {
                why = "malformed hex(type): prefix";
                return false;
            }
            type = type * 16 + static_cast<std::uint32_t>(d);
        }
        s.remove_prefix(close + 2);
    } else if (s.starts_with("hex:")) {
        s.remove_prefix(4);
    } else {
        why = "unknown value data";
        return false;
    }
    std::string bytes;
    if (!read_hex_bytes(s, bytes)) {
        why = "malformed hexadecimal bytes";
        return false;
    }
    value.type = type;
    // Dropping the terminators makes a hex(1) string equal to the same text read from quotes;
    // other types keep each byte, zeros included.
    if (type == 1) {
        std::string text = utf16le_to_utf8(bytes);
        while (!text.empty() && text.back() == '\0') text.pop_back();
        value.data = std::move(text);
    } else {
        value.data = std::move(bytes);
    }
    return true;
}

}  // namespace

// One empty part spoils the whole path: `a\b` gives two parts, while `a\`, `\a`, `a\\b` and an
// empty path give none. Callers treat an empty result as an invalid path.
std::vector<std::string> split_key_path(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = path.find('\\', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty()) return {};
        parts.emplace_back(part);
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

const StoredValue* StoredKey::find_value(std::string_view name) const {
    for (const StoredValue& v : values)
        if (ascii_iequals(v.name, name)) return &v;
    return nullptr;
}

// Replaces the type and data of a value whose name matches without regard to ASCII case, keeping
// its place and first spelling; otherwise appends it. The unnamed value, written `@`, has an empty
// name.
void StoredKey::set_value(StoredValue value) {
    for (StoredValue& v : values) {
        if (ascii_iequals(v.name, value.name)) {
            v.type = value.type;
            v.data = std::move(value.data);
            return;
        }
    }
    values.push_back(std::move(value));
}

bool StoredKey::remove_value(std::string_view name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (ascii_iequals(it->name, name)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

// The starting contents when no registry file exists yet. create adds the parent keys as well, and
// nothing reaches the disk until a change is saved.
RegistryStore RegistryStore::fresh_profile() {
    RegistryStore store;
    store.create("HKEY_CURRENT_USER\\Software\\Classes");
    store.create("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    return store;
}

const StoredKey* RegistryStore::find(std::string_view path) const {
    // A malformed path folds to an empty list, which create never inserts, so the search finds
    // nothing.
    const auto it = keys_.find(folded(split_key_path(path)));
    return it == keys_.end() ? nullptr : &it->second;
}

StoredKey* RegistryStore::find(std::string_view path) {
    const auto it = keys_.find(folded(split_key_path(path)));
    return it == keys_.end() ? nullptr : &it->second;
}

// Adds the key and each missing parent, or returns the existing key with its values untouched. The
// path must split into at least one part, as there is otherwise no key to return a reference to.
StoredKey& RegistryStore::create(std::string_view path) {
    const std::vector<std::string> parts = split_key_path(path);
    const std::vector<std::string> fold = folded(parts);
    StoredKey* key = nullptr;
    std::string spelled;
    for (size_t n = 1; n <= parts.size(); ++n) {
        std::vector<std::string> prefix(fold.begin(), fold.begin() + static_cast<std::ptrdiff_t>(n));
        auto [it, inserted] = keys_.try_emplace(std::move(prefix));
        if (inserted) it->second.path = spelled.empty() ? parts[n - 1] : spelled + "\\" + parts[n - 1];
        // Taking the stored spelling makes a new key follow its parents: with
        // `HKEY_CURRENT_USER\Software` present, creating `hkey_current_user\SOFTWARE\X` stores
        // `HKEY_CURRENT_USER\Software\X`.
        spelled = it->second.path;
        key = &it->second;
    }
    return *key;
}

bool RegistryStore::remove_tree(std::string_view path) {
    const std::vector<std::string> prefix = folded(split_key_path(path));
    // False tells the caller that there was no such key, as opposed to a tree that was removed.
    if (prefix.empty() || !keys_.contains(prefix)) return false;
    // Relies on the map comparing part by part, which keeps a tree in one unbroken run:
    // `software\a` comes before `software!`, though as plain strings they would sort the other
    // way. The first key outside the tree ends the loop.
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && starts_with(it->first, prefix);)
        it = keys_.erase(it);
    return true;
}

bool RegistryStore::any_at_or_below(std::string_view path) const {
    const std::vector<std::string> prefix = folded(split_key_path(path));
    if (prefix.empty()) return false;
    // The first key not ordered before the prefix is either the key itself or one below it, if
    // there is any, so one look is enough.
    const auto it = keys_.lower_bound(prefix);
    return it != keys_.end() && starts_with(it->first, prefix);
}

// The pointers lead into the store and hold only while it lives and those keys are not removed.
// Parents come before their children.
std::vector<const StoredKey*> RegistryStore::keys() const {
    std::vector<const StoredKey*> out;
    out.reserve(keys_.size());
    for (const auto& [folded_path, key] : keys_) out.push_back(&key);
    return out;
}

Result<RegistryStore> parse_registry_text(std::string_view text) {
    RegistryStore store;
    LineReader lines(text);
    std::string_view line;
    bool header_seen = false;
    StoredKey* current = nullptr;
    // Reads the line number when called, so an error in a continued value names the last physical
    // line taken.
    auto damaged = [&](std::string_view why) {
        return ErrorChain::message("line " + std::to_string(lines.number()) + ": " + std::string(why));
    };
    while (lines.next(line)) {
        std::string_view content = trim_blanks(line);
        if (!header_seen) {
            if (content.empty()) continue;
            // A UTF-8 byte order mark is accepted only here, before the header.
            if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
            if (content != kRegistryFileHeader) return damaged("expected \"" + std::string(kRegistryFileHeader) + "\"");
            header_seen = true;
            continue;
        }
        // Comments are not kept in the store, so the next rewrite of the file drops them.
        if (content.empty() || content.front() == ';') continue;
        if (content.front() == '[') {
            // This also refuses a lone `[`, so the length computed below cannot wrap around.
            if (content.back() != ']') return damaged("a key line must end with \"]\"");
            const std::string_view path = content.substr(1, content.size() - 2);
            const std::vector<std::string> parts = split_key_path(path);
            if (parts.empty()) return damaged("empty key name in \"" + std::string(path) + "\"");
            if (!ascii_iequals(parts[0], kCurrentUserRoot) && !ascii_iequals(parts[0], kLocalMachineRoot))
                return damaged("unknown root key \"" + parts[0] + "\"");
            // A heading that repeats an earlier key reopens it, and later values replace those of
            // the same name.
            current = &store.create(path);
            continue;
        }
        if (current == nullptr) return damaged("a value before the first key");
        StoredValue value{};
        std::string_view rest = content;
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else if (!read_quoted(rest, value.name)) {
            return damaged("expected a quoted value name or @");
        }
        rest = trim_blanks(rest);
        if (rest.empty() || rest.front() != '=') return damaged("expected \"=\" after the value name");
        rest.remove_prefix(1);
        // A long hex line may go on after a trailing backslash.
        std::string joined(rest);
        // Only hex data continues, so a backslash ending an unclosed string does not swallow the
        // next line. `hex:0d,\` followed by `0a` is read as `hex:0d,0a`.
        while (!joined.empty() && joined.back() == '\\' && trim_blanks(joined).starts_with("hex")) {
            joined.pop_back();
            std::string_view more;
            if (!lines.next(more)) return damaged("the file ends inside a continued line");
            joined += trim_blanks(more);
        }
        std::string why;
        if (!read_data(joined, value, why)) return damaged(why);
        current->set_value(std::move(value));
    }
    return store;
}

std::string format_registry_text(const RegistryStore& store) {
    std::string out(kRegistryFileHeader);
    out += "\n";
    for (const StoredKey* key : store.keys()) {
        // The root keys always exist; only what lies below them is written.
        if (key->path.find('\\') == std::string::npos && key->values.empty()) continue;
        // Keys below a root are written even without values, since an empty key still counts as
        // existing when it is opened.
        out += "\n[" + key->path + "]\n";
        for (const StoredValue& v : key->values) out += format_value(v) + "\n";
    }
    return out;
}

// Adds no terminator; format_value appends one itself.
std::string utf8_to_utf16le(std::string_view text) {
    std::string out;
    auto unit = [&](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (char32_t cp : decode_utf8_lossy(text)) {
        // Code points past 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, which splits into
        // D83D and DE00, stored as 3d d8 00 de.
        if (cp >= 0x10000) {
            const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(static_cast<std::uint32_t>(cp));
        }
    }
    return out;
}

// Never fails: an unpaired surrogate or a leftover odd byte becomes U+FFFD. Terminators are not
// treated specially, so callers strip them.
std::string utf16le_to_utf8(std::string_view bytes) {
    std::string out;
    const size_t units = bytes.size() / 2;
    auto at = [&](size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
    };
    for (size_t i = 0; i < units; ++i) {
        const std::uint32_t u = at(i);
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // falls to the branch for unpaired ones.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && at(i + 1) >= 0xDC00 && at(i + 1) < 0xE000) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (at(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    if (bytes.size() % 2 != 0) append_utf8(out, 0xFFFD);
    return out;
}

}  // namespace pelmarin::platform
