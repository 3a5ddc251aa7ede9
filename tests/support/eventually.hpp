#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace pelmarin::testing {

// Polls the condition until it holds or the limit passes: real processes settle in their own time,
// and a loaded machine must not fail a test that only waits longer.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60),
                       std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(step);
    }
    return condition();
}

}  // namespace pelmarin::testing
