/*
 * Writes the local calendar date of an instant as zero-padded text.
 */
#include "platform/local_time.hpp"

#include <fmt/format.h>

namespace pelmarin::platform {

std::string local_date_text(UtcTime t) {
    // floor rounds towards the past, also before 1970, where a plain cast would round up.
    const auto d = local_calendar_date(std::chrono::floor<std::chrono::seconds>(t));
    return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

}  // namespace pelmarin::platform
