#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tui/buffer.hpp"

namespace pelmarin::tui {

// A length constraint: exactly n cells, or at least n cells taking what the exact ones leave.
struct Constraint {
    enum class Kind { length, min };
    Kind kind = Kind::length;
    std::uint16_t n = 0;

    static Constraint length(std::uint16_t n) { return {Kind::length, n}; }
    static Constraint min(std::uint16_t n) { return {Kind::min, n}; }
};

// Sizes for the constraints in `total` cells, in order. When everything fits, each exact one
// gets its n and the minimums share the rest evenly (the first ones take a remainder). When
// space is short, the minimums are served first (each in order, as far as it goes), then the
// exact ones in order; what is left over is unused, so the areas are cut from the far end.
std::vector<std::uint16_t> resolve_lengths(std::uint16_t total, std::span<const Constraint> constraints);

// The area split top to bottom, with no margin and no gap.
std::vector<Rect> split_vertical(const Rect& area, std::span<const Constraint> constraints);

}  // namespace pelmarin::tui
