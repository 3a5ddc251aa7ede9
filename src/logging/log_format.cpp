#include "logging/log_format.hpp"

#include <fmt/format.h>

namespace pelmarin {

using namespace std::chrono;

namespace {

// Control characters would break the one-line-per-record layout (and a crafted file name could
// forge a whole record), so they are escaped wherever text reaches a line, quoted or not.
void append_escaped(std::string& out, std::string_view text, bool escape_quote) {
    for (char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            case '\\':
                if (escape_quote) out += "\\\\";
                else out += c;
                break;
            case '"':
                if (escape_quote) out += "\\\"";
                else out += c;
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned char>(c));
                else
                    out += c;
        }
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
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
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
