#pragma once

#include <functional>
#include <string>

#include "common/result.hpp"
#include "platform/terminal.hpp"
#include "tui/buffer.hpp"

namespace pelmarin::tui {

// The VT bytes that turn a terminal showing `before` into one showing `after`: only the cells
// that differ, or every cell after clearing the screen when `full` is set (or the sizes differ).
std::string frame_output(const Buffer& before, const Buffer& after, bool full);

// Frames drawn over a terminal: each frame is built from scratch into a buffer of the
// terminal's current size and only its changes are written.
class Screen {
public:
    explicit Screen(platform::Terminal& terminal) : terminal_(terminal) {}

    // Builds a frame with `render` and writes it. A change of size repaints everything.
    Status draw(const std::function<void(Buffer&)>& render);

    // The next frame writes every cell, for when something else wrote over the screen.
    void force_full_repaint() { full_repaint_ = true; }

private:
    platform::Terminal& terminal_;
    Buffer shown_;
    bool full_repaint_ = true;
};

}  // namespace pelmarin::tui
