/*
 * Turns directive text into a sorted list and decides from it whether a record's target and level
 * pass. Parsing is all or nothing: one bad item rejects the whole text. The sort order made there
 * lets the lookup stop at the first covering prefix, and the lowest level gathered there feeds the
 * quick rejection ahead of that lookup.
 */
#include "logging/log_filter.hpp"

#include <algorithm>

namespace pelmarin {

namespace {

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Only `a` is lowered, so `b` must already be lowercase, as the names in parse_level are.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

// The lowest admitted severity for a level name; "off" admits nothing.
std::optional<int> parse_level(std::string_view name) {
    // The index is the severity, so the order must match LogLevel; "off" gives 5, one above Error,
    // which no level reaches.
    static constexpr std::string_view names[] = {"trace", "debug", "info", "warn", "error", "off"};
    for (int i = 0; i < 6; ++i)
        if (equals_ascii_nocase(name, names[i])) return i;
    return std::nullopt;
}

// A prefix covers its own target and the modules below it, not every name that merely starts alike.
bool covers(std::string_view prefix, std::string_view target) {
    if (prefix.empty()) return true;
    if (target.size() < prefix.size() || target.compare(0, prefix.size(), prefix) != 0) return false;
    // "a::b" covers "a::b" and "a::b::c", but not "a::bc".
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

}  // namespace

LogFilter LogFilter::info() { return *parse("info"); }

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
    LogFilter filter;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view item = trim_blanks(text.substr(0, comma));
        // Blank items are skipped, so a trailing or doubled comma is accepted.
        if (!item.empty()) {
            Directive d;
            // The first '=' splits the item; a second one lands in the level name and makes it
            // fail.
            const size_t eq = item.find('=');
            if (eq == std::string_view::npos) {
                auto level = parse_level(item);
                if (!level) return std::nullopt;
                d.lowest = *level;
            } else {
                d.prefix = std::string(trim_blanks(item.substr(0, eq)));
                auto level = parse_level(trim_blanks(item.substr(eq + 1)));
                if (d.prefix.empty() || !level) return std::nullopt;
                d.lowest = *level;
            }
            filter.directives_.push_back(std::move(d));
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // Longest prefix first; among equal prefixes the later directive wins (stable sort keeps
    // their order, so reverse first).
    std::reverse(filter.directives_.begin(), filter.directives_.end());
    // "a=info,warn,a=debug" ends as a=debug, a=info, warn, so target "a" gets debug.
    std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                     [](const Directive& a, const Directive& b) { return a.prefix.size() > b.prefix.size(); });
    // Starts from kOff, so an empty list keeps 5 and every level is refused without a lookup.
    for (const auto& d : filter.directives_) filter.lowest_admitted_ = std::min(filter.lowest_admitted_, d.lowest);
    return filter;
}

LogFilter LogFilter::from_variable(const std::optional<std::string>& value) {
    if (!value) return info();
    // A present but empty value parses into no directives, so it admits nothing instead of falling
    // back to info().
    if (auto parsed = parse(*value)) return std::move(*parsed);
    return info();
}

bool LogFilter::admits_slow(std::string_view target, LogLevel level) const {
    for (const auto& d : directives_)
        if (covers(d.prefix, target)) return static_cast<int>(level) >= d.lowest;
    // Reached when no prefix covers the target, as for target "b" with only "a=info" given.
    return false;
}

}  // namespace pelmarin
