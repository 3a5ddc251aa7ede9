#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

#include "common/result.hpp"
#include "logging/daily_log_file.hpp"
#include "logging/line_queue.hpp"

namespace pelmarin {

inline constexpr std::size_t kLogQueueCapacity = 128000;

// What the emitting side, the guard and the writer thread share. The writer thread keeps its own
// reference, so a thread left behind at the end of the process never touches freed memory.
struct LogWriterShared {
    explicit LogWriterShared(std::size_t capacity) : queue(capacity) {}
    LineQueue queue;
    StopConfirmation confirmation;
};

// Keeps file logging running. Releasing it (or destroying it) asks the writer thread to stop:
// the stop request waits at most 100 ms for room in the queue, then the confirmation that every
// earlier line is written waits at most 1 s. The thread is never joined.
class LogWriterGuard {
public:
    // Starts the writer thread over an open file.
    static Result<LogWriterGuard> start(DailyLogFile file, std::size_t capacity = kLogQueueCapacity);

    LogWriterGuard(LogWriterGuard&& other) noexcept = default;
    LogWriterGuard& operator=(LogWriterGuard&& other) noexcept;
    LogWriterGuard(const LogWriterGuard&) = delete;
    LogWriterGuard& operator=(const LogWriterGuard&) = delete;
    ~LogWriterGuard() { release(); }

    // Stops file logging; later calls do nothing. Lines emitted afterwards are lost.
    void release();

    const std::shared_ptr<LogWriterShared>& shared() const { return shared_; }

private:
    LogWriterGuard(std::shared_ptr<LogWriterShared> shared, std::thread thread)
        : shared_(std::move(shared)), thread_(std::move(thread)) {}

    std::shared_ptr<LogWriterShared> shared_;
    std::thread thread_;
};

}  // namespace pelmarin
