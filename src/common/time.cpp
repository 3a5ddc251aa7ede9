/*
 * Converts UTC instants to RFC 3339 text and back. Formatting splits the instant into day, whole
 * seconds and nanoseconds. Parsing moves a cursor from left to right through fixed-width fields,
 * where the first mismatch returns an error, then checks the ranges and subtracts the offset.
 */
#include "common/time.hpp"

#include <fmt/format.h>

// Hand-written: GCC 12's standard library has neither std::chrono::parse nor std::format,
// and the fraction rule (0/3/6/9 digits) is ours.
namespace pelmarin {

using namespace std::chrono;

UtcTime now_utc() { return time_point_cast<nanoseconds>(system_clock::now()); }

std::string format_rfc3339(UtcTime t) {
    // floor rounds towards the past, so the rest is not negative before 1970 either: one
    // nanosecond before the epoch is 1969-12-31 at 23:59:59.999999999.
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const auto since_midnight = t - day;
    const auto secs = floor<seconds>(since_midnight);
    const hh_mm_ss<seconds> hms{secs};
    const long long nanos = (since_midnight - secs).count();

    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
    // The divisibility tests pick the width: 120000000 gives ".120", 1000 gives ".000001", and
    // 1500 needs all nine digits, ".000001500". A whole second gets no fraction.
    if (nanos != 0) {
        if (nanos % 1000000 == 0) out += fmt::format(".{:03}", nanos / 1000000);
        else if (nanos % 1000 == 0) out += fmt::format(".{:06}", nanos / 1000);
        else out += fmt::format(".{:09}", nanos);
    }
    out += "+00:00";
    return out;
}

namespace {

struct Cursor {
    std::string_view s;
    size_t i = 0;
    bool at_end() const { return i >= s.size(); }
};

// Reads exactly `count` digits. The cursor moves only on success.
Result<int> read_digits(Cursor& c, size_t count) {
    if (c.i + count > c.s.size()) return ErrorChain::message("premature end of input");
    int v = 0;
    for (size_t k = 0; k < count; ++k) {
        char ch = c.s[c.i + k];
        if (ch < '0' || ch > '9') return ErrorChain::message("input contains invalid characters");
        v = v * 10 + (ch - '0');
    }
    c.i += count;
    return v;
}

// Consumes one character, which may be any of those in `allowed`.
Status expect(Cursor& c, std::string_view allowed) {
    if (c.at_end()) return ErrorChain::message("premature end of input");
    if (allowed.find(c.s[c.i]) == std::string_view::npos) return ErrorChain::message("input contains invalid characters");
    ++c.i;
    return {};
}

}  // namespace

Result<UtcTime> parse_rfc3339(std::string_view text) {
    Cursor c{text};
    PEL_TRY(int yy, read_digits(c, 4));
    PEL_TRY_STATUS(expect(c, "-"));
    PEL_TRY(int mo, read_digits(c, 2));
    PEL_TRY_STATUS(expect(c, "-"));
    PEL_TRY(int mday, read_digits(c, 2));
    PEL_TRY_STATUS(expect(c, "Tt "));
    PEL_TRY(int hh, read_digits(c, 2));
    PEL_TRY_STATUS(expect(c, ":"));
    PEL_TRY(int mi, read_digits(c, 2));
    PEL_TRY_STATUS(expect(c, ":"));
    PEL_TRY(int ss, read_digits(c, 2));

    long long nanos = 0;
    if (!c.at_end() && c.s[c.i] == '.') {
        ++c.i;
        size_t digits = 0;
        while (!c.at_end() && c.s[c.i] >= '0' && c.s[c.i] <= '9') {
            // Digits after the ninth are consumed but dropped, so a longer fraction is cut off,
            // not rounded, and `nanos` stays below one second.
            if (digits < 9) nanos = nanos * 10 + (c.s[c.i] - '0');
            ++digits;
            ++c.i;
        }
        // A dot must be followed by at least one digit.
        if (digits == 0) return ErrorChain::message(c.at_end() ? "premature end of input" : "input contains invalid characters");
        // Scales to nanoseconds: ".25" leaves 25 after two digits, and seven more factors of ten
        // make 250000000.
        for (size_t k = digits; k < 9; ++k) nanos *= 10;
    }

    int offset_minutes = 0;
    if (c.at_end()) return ErrorChain::message("premature end of input");
    char z = c.s[c.i];
    if (z == 'Z' || z == 'z') {
        ++c.i;
    } else if (z == '+' || z == '-') {
        ++c.i;
        PEL_TRY(int oh, read_digits(c, 2));
        PEL_TRY_STATUS(expect(c, ":"));
        PEL_TRY(int om, read_digits(c, 2));
        if (oh > 23 || om > 59) return ErrorChain::message("input is out of range");
        // "-05:30" gives -330.
        offset_minutes = (oh * 60 + om) * (z == '-' ? -1 : 1);
    } else {
        return ErrorChain::message("input contains invalid characters");
    }
    if (!c.at_end()) return ErrorChain::message("trailing input");

    // Building the date checks nothing; ok() below rejects such days as 30 February.
    const year_month_day ymd{year{yy}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(mday)}};
    // A leap second (":60") is accepted and folded into the next second, as RFC 3339 permits it.
    if (!ymd.ok() || hh > 23 || mi > 59 || ss > 60) return ErrorChain::message("input is out of range");
    // With 60 seconds, 23:59:60 becomes 00:00:00 of the next day.
    UtcTime t = sys_days{ymd} + hours{hh} + minutes{mi} + seconds{ss} + nanoseconds{nanos};
    // Local time is UTC plus the offset, so it is subtracted: 01:30+02:00 is 23:30 UTC on the day
    // before.
    return t - minutes{offset_minutes};
}

}  // namespace pelmarin
