#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/terminal.hpp"

namespace pelmarin::testing {

// A console for the settings screen's tests: hands out scripted events, records what is
// written, and fails a read once the script is used up so that no test can hang.
class FakeTerminal : public platform::Terminal {
public:
    struct Log {
        std::string written;
        int reads = 0;
        int closes = 0;
        int leaves = 0;
        int enters = 0;
    };

    FakeTerminal(Log& log, std::deque<platform::TerminalEvent> events, platform::TerminalSize size = {100, 30})
        : log_(log), events_(std::move(events)), size_(size) {}

    // Each resize event in the script changes the size to the next of these first.
    std::vector<platform::TerminalSize> sizes_after_resize;
    bool fail_close = false;

    Result<platform::TerminalSize> size() override { return size_; }
    Status write(std::string_view bytes) override {
        log_.written += bytes;
        return {};
    }
    Result<platform::TerminalEvent> read_event() override {
        ++log_.reads;
        if (events_.empty()) return ErrorChain::message("console read failed");
        platform::TerminalEvent event = events_.front();
        events_.pop_front();
        if (event.type == platform::TerminalEventType::resize && !sizes_after_resize.empty()) {
            size_ = sizes_after_resize.front();
            sizes_after_resize.erase(sizes_after_resize.begin());
        }
        return event;
    }
    void leave_screen() override { ++log_.leaves; }
    void enter_screen() override { ++log_.enters; }
    Status close() override {
        ++log_.closes;
        if (fail_close) return ErrorChain::message("failed to disable raw mode");
        return {};
    }

private:
    Log& log_;
    std::deque<platform::TerminalEvent> events_;
    platform::TerminalSize size_;
};

inline platform::TerminalEvent key_press(char32_t ch) {
    return platform::TerminalEvent::of_key(platform::KeyEvent::character(ch));
}
inline platform::TerminalEvent key_press(platform::Key key) {
    return platform::TerminalEvent::of_key(platform::KeyEvent::of(key));
}

}  // namespace pelmarin::testing
