#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/time.hpp"
#include "logging/log_level.hpp"

namespace pelmarin {

// A text given in plain form: written as it is, without quotes.
struct PlainText {
    std::string_view text;
};
inline PlainText plain(std::string_view text) { return PlainText{text}; }

// The value of one record field. It only borrows text, so it must not outlive the call it is
// built for.
class LogValue {
public:
    enum class Kind { Text, Plain, Signed, Unsigned, Float, Bool };

    LogValue(std::string_view text) : kind_(Kind::Text), text_(text) {}
    LogValue(const std::string& text) : kind_(Kind::Text), text_(text) {}
    LogValue(const char* text) : kind_(Kind::Text), text_(text) {}
    LogValue(PlainText p) : kind_(Kind::Plain), text_(p.text) {}
    LogValue(bool b) : kind_(Kind::Bool), bool_(b) {}
    template <std::signed_integral T>
        requires(!std::same_as<T, char>)
    LogValue(T n) : kind_(Kind::Signed), signed_(n) {}
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    LogValue(T n) : kind_(Kind::Unsigned), unsigned_(n) {}
    LogValue(double d) : kind_(Kind::Float), float_(d) {}

    void append_to(std::string& out) const;

private:
    Kind kind_;
    std::string_view text_;
    union {
        bool bool_;
        std::int64_t signed_;
        std::uint64_t unsigned_;
        double float_;
    };
};

struct LogField {
    std::string_view name;
    LogValue value;
};

// One log line, line feed included: "<time> <level> <target>: <message> name=value ...".
// With colour the level is coloured by severity and the time and the target are dimmed.
std::string format_log_line(UtcTime time, LogLevel level, std::string_view target, std::string_view message,
                            std::initializer_list<LogField> fields, bool colour);

// "YYYY-MM-DDTHH:MM:SS.ffffffZ": UTC, microseconds, the rest cut off.
std::string format_log_time(UtcTime time);

// "YYYY-MM-DD" of the instant's UTC date.
std::string utc_date_text(UtcTime time);

}  // namespace pelmarin
