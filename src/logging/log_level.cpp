/*
 * Maps each severity to a name of equal width so that the columns after it line up; other values
 * get question marks.
 */
#include "logging/log_level.hpp"

namespace pelmarin {

std::string_view padded_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return "TRACE";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return " INFO";
        case LogLevel::Warn: return " WARN";
        case LogLevel::Error: return "ERROR";
    }
    return "?????";
}

}  // namespace pelmarin
