#include "platform/local_time.hpp"

#include <windows.h>

namespace pelmarin::platform {
namespace {

// FILETIME counts 100-nanosecond steps from 1601-01-01; the Unix epoch is this many seconds later.
constexpr long long kSecondsFrom1601To1970 = 11644473600LL;

CalendarDate utc_date(std::chrono::sys_seconds moment) {
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(moment)};
    return CalendarDate{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                        static_cast<unsigned>(ymd.day())};
}

}  // namespace

CalendarDate local_calendar_date(std::chrono::sys_seconds moment) {
    const long long seconds = moment.time_since_epoch().count() + kSecondsFrom1601To1970;
    if (seconds < 0) return utc_date(moment);
    const unsigned long long ticks = static_cast<unsigned long long>(seconds) * 10000000ULL;
    FILETIME file_time{static_cast<DWORD>(ticks & 0xFFFFFFFFULL), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    // The zone's rules for that date (daylight saving included), not today's offset.
    if (!::FileTimeToSystemTime(&file_time, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return utc_date(moment);
    return CalendarDate{local.wYear, local.wMonth, local.wDay};
}

}  // namespace pelmarin::platform
