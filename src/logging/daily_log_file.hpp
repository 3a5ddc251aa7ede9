#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/time.hpp"
#include "platform/append_file.hpp"

namespace pelmarin {

using LogClock = std::function<UtcTime()>;

// "service.log.YYYY-MM-DD" for the instant's UTC date.
std::string daily_log_file_name(UtcTime time);

// The day's log file in a folder, replaced by the next day's file at the first write on or after
// UTC midnight. Used by the writer thread alone.
class DailyLogFile {
public:
    // Opens the file of the clock's current UTC date.
    static Result<DailyLogFile> open(const std::filesystem::path& folder, LogClock clock);

    // Appends one whole line. A line that cannot be written is lost.
    void write_line(std::string_view line);

private:
    DailyLogFile(std::filesystem::path folder, LogClock clock, platform::AppendFile file, UtcTime next_rotation)
        : folder_(std::move(folder)), clock_(std::move(clock)), file_(std::move(file)), next_rotation_(next_rotation) {}

    void rotate_if_due();

    std::filesystem::path folder_;
    LogClock clock_;
    platform::AppendFile file_;
    UtcTime next_rotation_;
};

}  // namespace pelmarin
