#pragma once

// The logging API of the whole system: set-up at the start of a run, and the calls that emit
// records. Until a set-up call has run, records go nowhere.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "logging/daily_log_file.hpp"
#include "logging/log_filter.hpp"
#include "logging/log_format.hpp"
#include "logging/log_level.hpp"
#include "logging/log_writer_guard.hpp"

namespace pelmarin {

// What set-up reads from the environment, and the clock the lines are stamped with.
struct LoggingSettings {
    std::optional<std::string> filter;    // the value of PELMARIN_LOG
    std::optional<std::string> no_color;  // the value of NO_COLOR
    LogClock clock = now_utc;

    static LoggingSettings from_environment();
};

// Colour codes are written unless NO_COLOR holds a non-empty value.
bool console_colour_wanted(const std::optional<std::string>& no_color);

// The console stream log lines are written to.
enum class ConsoleStream { StandardOutput, StandardError };

// Installs the subscriber that writes coloured lines to the console stream (standard output
// unless told) on the emitting thread.
void init_console_logging(ConsoleStream stream = ConsoleStream::StandardOutput);
void init_console_logging(LoggingSettings settings, ConsoleStream stream = ConsoleStream::StandardOutput);

// Creates the folder, opens today's "service.log.YYYY-MM-DD" in it for appending, starts the writer
// thread and installs the subscriber that queues plain lines for it. On failure nothing is installed.
Result<LogWriterGuard> init_file_logging(const std::filesystem::path& folder);
Result<LogWriterGuard> init_file_logging(const std::filesystem::path& folder, LoggingSettings settings);

// Whether a record of this level and target would be written; callers may ask before building
// costly fields.
bool log_enabled(LogLevel level, std::string_view target);

// Emits one record: time, level, target (the emitting module's path, such as
// "pelmarin::agent::worker"), message and fields. Text field values are written quoted unless given
// as plain(...). A refused record is dropped before anything is formatted.
void log_record(LogLevel level, std::string_view target, std::string_view message,
                std::initializer_list<LogField> fields = {});

inline void log_trace(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
    log_record(LogLevel::Trace, target, message, fields);
}
inline void log_debug(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
    log_record(LogLevel::Debug, target, message, fields);
}
inline void log_info(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
    log_record(LogLevel::Info, target, message, fields);
}
inline void log_warn(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
    log_record(LogLevel::Warn, target, message, fields);
}
inline void log_error(std::string_view target, std::string_view message, std::initializer_list<LogField> fields = {}) {
    log_record(LogLevel::Error, target, message, fields);
}

}  // namespace pelmarin
