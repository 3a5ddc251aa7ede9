#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace pelmarin {

// The bounded queue between the emitting threads and the log writer thread. An entry is a line
// or, when empty, the stop request. A line that finds the queue full is dropped: losing a line is
// better than making the emitting thread wait for the disk.
class LineQueue {
public:
    using Entry = std::optional<std::string>;  // nothing: the stop request

    explicit LineQueue(std::size_t capacity) : capacity_(capacity) {}

    // Never waits. False when the line was dropped (queue full, or nobody reads any more).
    bool try_push(std::string line);

    enum class StopPush { Queued, Full, Closed };

    // Queues the stop request, waiting at most `timeout` for room.
    StopPush push_stop(std::chrono::milliseconds timeout);

    // Waits for at least one entry and moves every queued entry into `out`, in queue order.
    // False when the queue is closed and empty: there will be nothing more.
    bool take_all(std::deque<Entry>& out);

    // No more entries are accepted; what is queued can still be taken.
    void close();

    std::size_t size() const;

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<Entry> entries_;
    bool closed_ = false;
};

// A zero-capacity confirmation channel: the guard offers, the writer thread takes, and neither side
// keeps anything once the other is gone.
class StopConfirmation {
public:
    // Offers the confirmation and waits at most `timeout` for the writer to take it. On a timeout
    // the offer is withdrawn, so a writer that gets there later ends without waiting.
    bool offer(std::chrono::milliseconds timeout);

    // Writer side: waits until the confirmation is offered or withdrawn.
    void take();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool offered_ = false;
    bool taken_ = false;
    bool withdrawn_ = false;
};

}  // namespace pelmarin
