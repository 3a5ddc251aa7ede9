#pragma once

#include <chrono>
#include <string>

#include "common/time.hpp"

namespace pelmarin::platform {

struct CalendarDate {
    int year;
    unsigned month;
    unsigned day;
};

// The calendar date of a UTC moment in the machine's local time zone.
CalendarDate local_calendar_date(std::chrono::sys_seconds moment);

// "%Y-%m-%d" of the instant's calendar date in the machine's local time zone.
std::string local_date_text(UtcTime t);

}  // namespace pelmarin::platform
