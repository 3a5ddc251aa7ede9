/*
 * Writes log lines to one file per UTC day. Each write_line first lets rotate_if_due compare the
 * clock with next_rotation_, and the open file is replaced only once its successor has been
 * opened.
 */
#include "logging/daily_log_file.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "logging/log_format.hpp"
#include "platform/paths.hpp"

namespace pelmarin {

namespace {

// 23:59 gives the midnight one minute later; exactly midnight gives the one a full day later, so a
// rotation at midnight is not due again at once.
UtcTime next_utc_midnight(UtcTime t) { return std::chrono::floor<std::chrono::days>(t) + std::chrono::days{1}; }

}  // namespace

std::string daily_log_file_name(UtcTime time) { return "service.log." + utc_date_text(time); }

Result<DailyLogFile> DailyLogFile::open(const std::filesystem::path& folder, LogClock clock) {
    // One reading serves both the file name and the rotation time, so they cannot fall on
    // different days.
    const UtcTime now = clock();
    const auto path = folder / daily_log_file_name(now);
    auto file = platform::AppendFile::open(path);
    if (!file) {
        return std::move(file).error().context(
            fmt::format("failed to set up log file writer {}", platform::path_to_text(path)));
    }
    return DailyLogFile(folder, std::move(clock), std::move(*file), next_utc_midnight(now));
}

void DailyLogFile::rotate_if_due() {
    const UtcTime now = clock_();
    // A clock set back stays below next_rotation_, so lines keep going to the current file.
    if (now < next_rotation_) return;
    // Advance first: after a failed open the next attempt waits for the following midnight and
    // lines keep going to the old file.
    next_rotation_ = next_utc_midnight(now);
    auto file = platform::AppendFile::open(folder_ / daily_log_file_name(now));
    if (!file) {
        const std::string text = fmt::format("Couldn't create writer for logs: {}\n", file.error().full_message());
        std::fputs(text.c_str(), stderr);
        return;
    }
    file_ = std::move(*file);
}

void DailyLogFile::write_line(std::string_view line) {
    rotate_if_due();
    (void)file_.append(line);
}

}  // namespace pelmarin
