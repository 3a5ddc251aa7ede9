#include "logging/logging.hpp"

#include <atomic>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "platform/os_error.hpp"

// Written by hand on fmt rather than with spdlog: spdlog drops the oldest line when its queue is
// full, rotates daily files on local time with its own names and joins its thread on shutdown,
// while here the newest line is dropped, files turn over at UTC midnight and a stalled writer must
// never hold up the end of a run.
namespace pelmarin {

namespace {

class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void accept(std::string line) const = 0;
};

class ConsoleSink final : public LineSink {
public:
    explicit ConsoleSink(std::FILE* stream) : stream_(stream) {}
    void accept(std::string line) const override {
        // One fwrite per line: stdio locks the stream per call, so threads never split a line.
        std::fwrite(line.data(), 1, line.size(), stream_);
        std::fflush(stream_);
    }

private:
    std::FILE* stream_;
};

class QueueSink final : public LineSink {
public:
    explicit QueueSink(std::shared_ptr<LogWriterShared> shared) : shared_(std::move(shared)) {}
    void accept(std::string line) const override { (void)shared_->queue.try_push(std::move(line)); }

private:
    std::shared_ptr<LogWriterShared> shared_;
};

struct Subscriber {
    LogFilter filter;
    LogClock clock;
    bool colour;
    std::unique_ptr<LineSink> sink;
};

using SubscriberCell = std::atomic<std::shared_ptr<const Subscriber>>;

// Each emitting thread holds its own reference to the subscriber while it writes a record, so
// a subscriber is freed when the next one replaces it and the last record through it is done.
// The cell itself is never destroyed: a thread may still be emitting while the process ends,
// after static objects are gone.
SubscriberCell& current_subscriber() {
    static SubscriberCell* const cell = new SubscriberCell();
    return *cell;
}

void install(LogFilter filter, LogClock clock, bool colour, std::unique_ptr<LineSink> sink) {
    current_subscriber().store(
        std::make_shared<const Subscriber>(Subscriber{std::move(filter), std::move(clock), colour, std::move(sink)}));
}

}  // namespace

LoggingSettings LoggingSettings::from_environment() {
    LoggingSettings s;
    s.filter = platform::get_env(kLogFilterVariable);
    s.no_color = platform::get_env("NO_COLOR");
    return s;
}

bool console_colour_wanted(const std::optional<std::string>& no_color) { return !no_color || no_color->empty(); }

void init_console_logging(ConsoleStream stream) { init_console_logging(LoggingSettings::from_environment(), stream); }

void init_console_logging(LoggingSettings settings, ConsoleStream stream) {
    std::FILE* const file = stream == ConsoleStream::StandardError ? stderr : stdout;
    install(LogFilter::from_variable(settings.filter), std::move(settings.clock),
            console_colour_wanted(settings.no_color), std::make_unique<ConsoleSink>(file));
}

Result<LogWriterGuard> init_file_logging(const std::filesystem::path& folder) {
    return init_file_logging(folder, LoggingSettings::from_environment());
}

Result<LogWriterGuard> init_file_logging(const std::filesystem::path& folder, LoggingSettings settings) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return platform::os_error(platform::os_error_code(ec))
            .context(fmt::format("failed to create log directory {}", platform::path_to_text(folder)));
    }
    LogFilter filter = LogFilter::from_variable(settings.filter);
    PEL_TRY(auto file, DailyLogFile::open(folder, settings.clock));
    PEL_TRY(auto guard, LogWriterGuard::start(std::move(file)));
    install(std::move(filter), std::move(settings.clock), false, std::make_unique<QueueSink>(guard.shared()));
    return guard;
}

bool log_enabled(LogLevel level, std::string_view target) {
    const std::shared_ptr<const Subscriber> s = current_subscriber().load();
    return s != nullptr && s->filter.admits(target, level);
}

void log_record(LogLevel level, std::string_view target, std::string_view message,
                std::initializer_list<LogField> fields) {
    const std::shared_ptr<const Subscriber> s = current_subscriber().load();
    if (s == nullptr || !s->filter.admits(target, level)) return;
    s->sink->accept(format_log_line(s->clock(), level, target, message, fields, s->colour));
}

}  // namespace pelmarin
