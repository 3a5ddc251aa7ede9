/*
 * Passes lines to a reader in batches and lets a stopping side wait a bounded time for the
 * reader's answer. Each class guards its state with one mutex and waits on predicates, so a
 * notification sent before a wait begins is not lost. Pushes wake the reader, while draining or
 * closing wakes a pusher waiting for room.
 */
#include "logging/line_queue.hpp"

namespace pelmarin {

bool LineQueue::try_push(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (closed_ || entries_.size() >= capacity_) return false;
        entries_.emplace_back(std::move(line));
    }
    not_empty_.notify_one();
    return true;
}

LineQueue::StopPush LineQueue::push_stop(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        if (!not_full_.wait_for(lock, timeout, [&] { return closed_ || entries_.size() < capacity_; }))
            return StopPush::Full;
        if (closed_) return StopPush::Closed;
        entries_.emplace_back(std::nullopt);
    }
    not_empty_.notify_one();
    return StopPush::Queued;
}

bool LineQueue::take_all(std::deque<Entry>& out) {
    {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return closed_ || !entries_.empty(); });
        // Waking with nothing queued means closed; entries left at closing are still handed out
        // first.
        if (entries_.empty()) return false;
        out.swap(entries_);
        // The swap leaves the caller's old elements here, and without the clear they would count
        // as queued.
        entries_.clear();
    }
    not_full_.notify_all();
    return true;
}

void LineQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    not_empty_.notify_all();
    not_full_.notify_all();
}

std::size_t LineQueue::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool StopConfirmation::offer(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    offered_ = true;
    changed_.notify_all();
    if (changed_.wait_for(lock, timeout, [&] { return taken_; })) return true;
    withdrawn_ = true;
    changed_.notify_all();
    return false;
}

void StopConfirmation::take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return offered_ || withdrawn_; });
    // offered_ stays true after a timeout, so withdrawn_ is tested first; an offer already
    // reported as failed must not be taken.
    if (withdrawn_) return;
    taken_ = true;
    changed_.notify_all();
}

}  // namespace pelmarin
