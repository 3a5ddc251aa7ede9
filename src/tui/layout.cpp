/*
 * Shares out a number of cells among constraints and turns the resulting heights into stacked
 * rectangles.
 */
#include "tui/layout.hpp"

#include <algorithm>

namespace pelmarin::tui {

// The sizes never add up to more than total, since each grant is capped by what is left. For 24
// cells and length 3, min 1, length 3, the first pass gives 1, the second 3 and 3, and the
// remaining 17 raise the middle to 18.
std::vector<std::uint16_t> resolve_lengths(std::uint16_t total, std::span<const Constraint> constraints) {
    std::vector<std::uint16_t> sizes(constraints.size(), 0);
    int left = total;
    std::size_t min_count = 0;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        if (constraints[i].kind != Constraint::Kind::min) continue;
        ++min_count;
        const int given = std::min<int>(constraints[i].n, left);
        sizes[i] = static_cast<std::uint16_t>(given);
        left -= given;
    }
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        if (constraints[i].kind != Constraint::Kind::length) continue;
        const int given = std::min<int>(constraints[i].n, left);
        sizes[i] = static_cast<std::uint16_t>(given);
        left -= given;
    }
    if (left > 0 && min_count > 0) {
        // Three min(1) in 10 cells leave 7: a share of 2 with 1 extra gives 4, 3 and 3.
        const int share = left / static_cast<int>(min_count);
        int extra = left % static_cast<int>(min_count);
        for (std::size_t i = 0; i < constraints.size(); ++i) {
            if (constraints[i].kind != Constraint::Kind::min) continue;
            sizes[i] = static_cast<std::uint16_t>(sizes[i] + share + (extra > 0 ? 1 : 0));
            if (extra > 0) --extra;
        }
    }
    return sizes;
}

// Returns one area for each constraint, even at height 0, so callers can index the result.
std::vector<Rect> split_vertical(const Rect& area, std::span<const Constraint> constraints) {
    const std::vector<std::uint16_t> heights = resolve_lengths(area.height, constraints);
    std::vector<Rect> areas;
    std::uint16_t y = area.y;
    for (std::uint16_t h : heights) {
        areas.push_back({area.x, y, area.width, h});
        y = static_cast<std::uint16_t>(y + h);
    }
    return areas;
}

}  // namespace pelmarin::tui
