/*
 * Builds the text of a log line and the UTC date and time texts. format_log_line puts the parts in
 * order and lets each field value append itself to the same string, which avoids a temporary
 * string per value. The message and textual values pass through one escaping routine, which copies
 * harmless characters unchanged.
 */
#include "logging/log_format.hpp"

#include <fmt/format.h>

#include "common/terminal_text.hpp"
#include "common/unicode_text.hpp"

namespace pelmarin {

using namespace std::chrono;

namespace {

// Control characters would break the one-line-per-record layout (a crafted file name could
// forge a whole record, move the cursor or recolour the console) and format characters could
// show a name reversed, so they are escaped wherever text reaches a line, quoted or not, as
// everywhere else text reaches a terminal.
void append_escaped(std::string& out, std::string_view text, bool escape_quote) {
    for (size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        // Both characters are escaped so that the closing quote stays unambiguous: a"b becomes
        // a\"b. Each is one byte, hence the single step.
        if (escape_quote && (c == '\\' || c == '"')) {
            out += '\\';
            out += c;
            ++pos;
            continue;
        }
        char32_t cp = 0;
        const size_t length = decode_utf8_at(text, pos, cp);
        // A real U+FFFD in the text takes three bytes, so a length of 1 tells an undecodable byte
        // from it.
        const bool stray_byte = cp == 0xFFFD && length == 1;  // a lone 0x9B is CSI to some terminals
        if (!append_char_escape(out, cp)) {
            // Writes U+FFFD in UTF-8 in place of the raw byte, which keeps the line valid UTF-8
            // here.
            if (stray_byte) out += "\xEF\xBF\xBD";
            else out.append(text, pos, length);
        }
        pos += length;
    }
}

std::string_view level_colour(LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return "\x1b[35m";
        case LogLevel::Debug: return "\x1b[34m";
        case LogLevel::Info: return "\x1b[32m";
        case LogLevel::Warn: return "\x1b[33m";
        case LogLevel::Error: return "\x1b[31m";
    }
    return "";
}

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

void LogValue::append_to(std::string& out) const {
    auto it = std::back_inserter(out);
    // kind_ says which union member was set; reading another one would be undefined. text_ lies
    // outside the union.
    switch (kind_) {
        case Kind::Text:
            out += '"';
            append_escaped(out, text_, true);
            out += '"';
            break;
        case Kind::Plain: append_escaped(out, text_, false); break;
        case Kind::Signed: fmt::format_to(it, "{}", signed_); break;
        case Kind::Unsigned: fmt::format_to(it, "{}", unsigned_); break;
        case Kind::Float: fmt::format_to(it, "{}", float_); break;
        case Kind::Bool: out += bool_ ? "true" : "false"; break;
    }
}

std::string format_log_time(UtcTime time) {
    // floor, unlike a cast, rounds towards the past, so the time since midnight is not negative
    // even before 1970: one second before the epoch gives 1969-12-31 and 23:59:59.
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    // Cutting off instead of rounding means 59.9999999 s prints as 59.999999 and cannot carry into
    // the next minute.
    const auto since_midnight = floor<microseconds>(time - day);
    const hh_mm_ss<microseconds> hms{since_midnight};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

std::string utc_date_text(UtcTime time) {
    const year_month_day ymd{floor<days>(time)};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

std::string format_log_line(UtcTime time, LogLevel level, std::string_view target, std::string_view message,
                            std::initializer_list<LogField> fields, bool colour) {
    std::string out;
    // With a four-digit year the fixed parts take 37 bytes and the colour codes 25, so 64 covers
    // both. The 24 per field is only an estimate; the string grows when escapes or long values
    // need more.
    out.reserve(64 + target.size() + message.size() + fields.size() * 24);
    if (colour) out += kDim;
    out += format_log_time(time);
    if (colour) out += kReset;
    out += ' ';
    if (colour) out += level_colour(level);
    out += padded_level_name(level);
    if (colour) out += kReset;
    out += ' ';
    if (colour) out += kDim;
    out += target;
    out += ':';
    if (colour) out += kReset;
    out += ' ';
    // The message is not enclosed in quotes, so its own quotes and backslashes stay as they are.
    append_escaped(out, message, false);
    for (const auto& field : fields) {
        out += ' ';
        out += field.name;
        out += '=';
        field.value.append_to(out);
    }
    out += '\n';
    return out;
}

}  // namespace pelmarin
