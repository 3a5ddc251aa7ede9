#pragma once

#include <chrono>
#include <string>

namespace pelmarin::platform {

struct CalendarDate {
    int year;
    unsigned month;
    unsigned day;
};

// The calendar date of a UTC moment in the machine's local time zone.
CalendarDate local_calendar_date(std::chrono::sys_seconds moment);

}  // namespace pelmarin::platform
