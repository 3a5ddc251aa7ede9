#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/change_notifier.hpp"

namespace pelmarin {

// The hand-over from the notifier's thread to the watcher's: unbounded, so the sender never
// waits, and emptied by the receiver without waiting.
class NoticeChannel {
public:
    void send(platform::ChangeNotice notice) {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(notice));
    }

    std::vector<platform::ChangeNotice> drain() {
        std::deque<platform::ChangeNotice> taken;
        {
            std::lock_guard lock(mu_);
            taken.swap(queue_);
        }
        return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
    }

private:
    std::mutex mu_;
    std::deque<platform::ChangeNotice> queue_;
};

}  // namespace pelmarin
