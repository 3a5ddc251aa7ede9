/*
 * Converts a moment to the calendar date in the process's local time zone.
 */
#include "platform/local_time.hpp"

#include <ctime>

namespace pelmarin::platform {

CalendarDate local_calendar_date(std::chrono::sys_seconds moment) {
    std::time_t t = static_cast<std::time_t>(moment.time_since_epoch().count());
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0: 5 March 2024 arrives as 124, 2, 5.
    return CalendarDate{tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)};
}

}  // namespace pelmarin::platform
