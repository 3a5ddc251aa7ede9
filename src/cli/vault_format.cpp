/*
 * Turns raw vault figures into the short forms people read: sizes, shares, whole percentages and
 * import times. last_import_text needs two readings of the same stamp: the parser gives the
 * instant, and trailing_offset gives the offset it was written in.
 */
#include "cli/vault_format.hpp"

#include <cfenv>
#include <chrono>
#include <cmath>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "common/time.hpp"

namespace pelmarin::cli {
namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;
constexpr std::int64_t kGiB = 1024 * kMiB;

// The offset written at the end of an RFC 3339 time stamp ("Z", "+hh:mm" or "-hh:mm").
std::optional<std::chrono::minutes> trailing_offset(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char last = text.back();
    if (last == 'Z' || last == 'z') return std::chrono::minutes{0};
    if (text.size() < 6) return std::nullopt;
    const std::string tail = text.substr(text.size() - 6);
    if ((tail[0] != '+' && tail[0] != '-') || tail[3] != ':') return std::nullopt;
    for (int i : {1, 2, 4, 5}) {
        if (tail[i] < '0' || tail[i] > '9') return std::nullopt;
    }
    const int hours = (tail[1] - '0') * 10 + (tail[2] - '0');
    const int minutes = (tail[4] - '0') * 10 + (tail[5] - '0');
    // "+02:30" gives 2 * 60 + 30 = 150 minutes, and "-02:30" gives -150.
    const std::chrono::minutes offset{hours * 60 + minutes};
    return tail[0] == '-' ? -offset : offset;
}

}  // namespace

std::string storage_size_text(std::int64_t bytes) {
    if (bytes < 0) bytes = 0;
    const double value = static_cast<double>(bytes);
    // The tests run from the largest unit down, so the first match is the right one: 1536 bytes
    // falls through to the last and becomes "1.5 KB".
    if (bytes >= kGiB) return fmt::format("{:.1f} GB", value / static_cast<double>(kGiB));
    if (bytes >= kMiB) return fmt::format("{:.1f} MB", value / static_cast<double>(kMiB));
    if (bytes >= kKiB) return fmt::format("{:.1f} KB", value / static_cast<double>(kKiB));
    return fmt::format("{} B", bytes);
}

double duplicate_percent(std::int64_t duplicate_count, std::int64_t success_count) {
    const std::int64_t total = duplicate_count + success_count;
    // Without this, 0.0 / 0.0 would yield NaN.
    if (total == 0) return 0.0;
    return static_cast<double>(duplicate_count) * 100.0 / static_cast<double>(total);
}

std::int64_t round_half_to_even(double value) {
    // nearbyint follows the current rounding mode; make sure it is the default one.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    // The rounding mode outlives this call, so the caller's mode is put back.
    std::fesetround(saved);
    return static_cast<std::int64_t>(rounded);
}

std::string last_import_text(const std::optional<std::string>& stored) {
    if (!stored) return "-";
    Result<UtcTime> parsed = parse_rfc3339(*stored);
    const std::optional<std::chrono::minutes> offset = trailing_offset(*stored);
    if (!parsed || !offset) return *stored;
    // A stamp of 01:30 at "+02:00" is 23:30 UTC the day before; adding the 120 minutes brings back
    // 01:30 and the written day.
    const auto local = std::chrono::floor<std::chrono::seconds>(*parsed + *offset);
    return fmt::format("{:%Y-%m-%d %H:%M}", local);
}

}  // namespace pelmarin::cli
