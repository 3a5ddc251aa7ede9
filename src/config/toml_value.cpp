/*
 * Turns a date-time value into TOML text by appending whichever parts are present in the fixed
 * order date, time, offset, so one function serves every TOML date-time form.
 */
#include "config/toml_value.hpp"

#include <fmt/format.h>

namespace pelmarin {

std::string toml_datetime_text(const TomlDateTime& value) {
    std::string out;
    if (value.date) out += fmt::format("{:04}-{:02}-{:02}", value.date->year, value.date->month, value.date->day);
    if (value.time) {
        if (value.date) out += 'T';
        out += fmt::format("{:02}:{:02}:{:02}", value.time->hour, value.time->minute, value.time->second);
        if (value.time->nanosecond != 0) {
            // The padding keeps leading zeros: 50000000 becomes "050000000" and then ".05".
            std::string fraction = fmt::format("{:09}", value.time->nanosecond);
            fraction.erase(fraction.find_last_not_of('0') + 1);
            out += '.' + fraction;
        }
    }
    if (value.offset_minutes) {
        const int offset = *value.offset_minutes;
        if (offset == 0) {
            out += 'Z';
        } else {
            // Splitting off the sign keeps both fields positive: -90 gives "-01:30".
            const int magnitude = offset < 0 ? -offset : offset;
            out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
        }
    }
    return out;
}

}  // namespace pelmarin
