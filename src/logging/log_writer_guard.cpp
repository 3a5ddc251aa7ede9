#include "logging/log_writer_guard.hpp"
#include "platform/os_error.hpp"

#include <cstdio>
#include <deque>
#include <system_error>

namespace pelmarin {

using namespace std::chrono_literals;

namespace {

void run_writer(LogWriterShared& shared, DailyLogFile& file) {
    std::deque<LineQueue::Entry> batch;
    // Each line goes to the system in its own write, so once a batch is written nothing of ours
    // is left to flush; the stop is confirmed only after every line queued before it.
    while (shared.queue.take_all(batch)) {
        for (auto& entry : batch) {
            if (!entry) {
                shared.queue.close();
                shared.confirmation.take();
                return;
            }
            file.write_line(*entry);
        }
        batch.clear();
    }
}

}  // namespace

Result<LogWriterGuard> LogWriterGuard::start(DailyLogFile file, std::size_t capacity) {
    auto shared = std::make_shared<LogWriterShared>(capacity);
    try {
        std::thread thread([shared, file = std::move(file)]() mutable {
            try {
                run_writer(*shared, file);
            } catch (...) {
                // Losing the log is better than taking the process down with it.
            }
            // Nobody reads any more: emitting threads drop their lines instead of filling memory.
            shared->queue.close();
        });
        return LogWriterGuard(std::move(shared), std::move(thread));
    } catch (const std::system_error& e) {
        return platform::os_error(platform::os_error_code(e.code())).context("failed to start the log writer thread");
    }
}

LogWriterGuard& LogWriterGuard::operator=(LogWriterGuard&& other) noexcept {
    if (this != &other) {
        release();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

void LogWriterGuard::release() {
    if (!shared_) return;
    switch (shared_->queue.push_stop(100ms)) {
        case LineQueue::StopPush::Queued: (void)shared_->confirmation.offer(1000ms); break;
        case LineQueue::StopPush::Full:
            std::fputs("Failed to send shutdown signal to logging worker. Error: Shutdown\n", stdout);
            std::fflush(stdout);
            break;
        case LineQueue::StopPush::Closed: break;  // the writer thread is already gone
    }
    if (thread_.joinable()) thread_.detach();
    shared_->queue.close();
    shared_.reset();
}

}  // namespace pelmarin
