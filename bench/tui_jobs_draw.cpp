// Settings-screen responsiveness over a queue of 10,000 batches: what one key press on the jobs
// tab costs (the read-only reload of the newest batches plus a 100x30 frame and its output),
// and, as a bound, a frame whose jobs list holds all 10,000 batches.
//
//   build/bench/pelmarin_tui_jobs_draw [iterations]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "db/app_context.hpp"
#include "platform/uuid.hpp"
#include "queue/repository/queue_repository.hpp"
#include "tui/draw_screen.hpp"
#include "tui/screen.hpp"
#include "tui/state_reads.hpp"

using namespace pelmarin;
using Clock = std::chrono::steady_clock;

namespace {

// Used both as the number of rows inserted and as the limit given to list_batches, so the second
// measurement gets the whole queue.
constexpr int kBatches = 10000;

struct Figures {
    double mean_ms = 0;
    double p95_ms = 0;
};

// Times each call of once() on the steady clock and keeps every sample, because the percentile is
// read by index from the sorted list. Iterations must be at least 1: with no samples the mean
// divides by zero and size() - 1 wraps around. Both callers clamp to 1.
template <class F>
Figures measure(int iterations, F&& once) {
    std::vector<double> ms;
    for (int i = 0; i < iterations; ++i) {
        const auto start = Clock::now();
        once();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) sum += m;
    // With 200 samples the index is 190, the 191st smallest; with 20 it is 19, the largest.
    return {sum / ms.size(), ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

int fail(const ErrorChain& error) {
    std::fprintf(stderr, "%s\n", error.full_message().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, which the clamp raises to one iteration.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const auto root = std::filesystem::temp_directory_path() / ("pelmarin-tui-bench-" + platform::new_uuid_v4());
    AppConfig config;
    config.app_data_dir = root;
    auto ctx = init_database(config);
    if (!ctx) return fail(ctx.error());
    {
        auto conn = open_queue_db(*ctx);
        if (!conn) return fail(conn.error());
        QueueRepository repo(*conn);
        // One transaction spans all the inserts; otherwise SQLite would commit every row on its
        // own and filling the queue would dominate the run.
        if (auto s = conn->execute("BEGIN"); !s) return fail(s.error());
        for (int i = 0; i < kBatches; ++i) {
            if (auto s = repo.insert_batch(new_batch("cli", "notes", i % 17)); !s) return fail(s.error());
        }
        if (auto s = conn->execute("COMMIT"); !s) return fail(s.error());
    }

    tui::TuiApp app = tui::make_tui_app(config);
    app.tab = tui::TuiTab::jobs;
    // Holds the frame drawn last. Each key press is compared with it and then replaces it, so the
    // output covers only the step from one frame to the next.
    tui::Buffer shown(100, 30);
    bool flip = false;
    const Figures key = measure(iterations, [&] {
        tui::reload_jobs(app);
        app.selected = flip ? 1 : 0;  // a moved highlight, so each frame writes something
        flip = !flip;
        tui::Buffer frame(100, 30);
        tui::draw_frame(frame, app);
        std::string out = tui::frame_output(shown, frame, false);
        shown = std::move(frame);
        // The highlight moved, so empty output would mean that the timing covered no real work.
        if (out.empty()) std::abort();
    });

    auto reader = open_queue_db(*ctx);
    if (!reader) return fail(reader.error());
    auto all = QueueRepository(*reader).list_batches(kBatches);
    if (!all) return fail(all.error());
    app.jobs = std::move(*all);
    // A tenth of the iterations, at least one: 200 gives 20, and 5 gives 1. No reload happens
    // inside, since it would replace the full list with the newest batches.
    const Figures whole = measure(std::max(1, iterations / 10), [&] {
        tui::Buffer frame(100, 30);
        tui::draw_frame(frame, app);
    });

    std::printf("jobs tab over %d batches, 100x30, %d key presses\n", kBatches, iterations);
    std::printf("  reload of the newest %d + frame + output: mean %.3f ms, p95 %.3f ms\n", tui::kJobsShown,
                key.mean_ms, key.p95_ms);
    std::printf("  frame with all %zu batches as rows:    mean %.3f ms, p95 %.3f ms\n", app.jobs.size(),
                whole.mean_ms, whole.p95_ms);
    std::error_code ignored;
    // The error_code form keeps a failed cleanup from throwing after the figures are printed.
    std::filesystem::remove_all(root, ignored);
    return 0;
}
