// Helper program for the claim test: several of these drain one database at once.
//   claim_worker seed <app-data-dir> <count>      queues <count> items, prints their ids
//   claim_worker drain <app-data-dir> <go-file>   waits for <go-file>, then claims items until
//                                                 none is queued, printing each id it won
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "db/app_context.hpp"
#include "queue/repository/queue_repository.hpp"

using namespace pelmarin;

namespace {

int fail(const ErrorChain& error) {
    std::fprintf(stderr, "ERROR: %s\n", error.full_message().c_str());
    return 1;
}

Result<AppContext> load(const char* dir) {
    AppConfig config;
    config.app_data_dir = dir;
    return init_database(std::move(config));
}

int seed(const char* dir, long count) {
    auto ctx = load(dir);
    if (!ctx) return fail(ctx.error());
    auto conn = open_queue_db(*ctx);
    if (!conn) return fail(conn.error());
    QueueRepository repo(*conn);
    Batch batch = new_batch(BatchSource::cli, "default", count);
    if (auto s = repo.insert_batch(batch); !s) return fail(s.error());
    for (long n = 0; n < count; ++n) {
        QueueItem item = new_queue_item(batch.batch_id, "default", "/in/file" + std::to_string(n) + ".md");
        if (auto s = repo.insert_item(item); !s) return fail(s.error());
        std::printf("%s\n", item.item_id.c_str());
    }
    return 0;
}

int drain(const char* dir, const char* go_file) {
    auto ctx = load(dir);
    if (!ctx) return fail(ctx.error());
    while (!std::filesystem::exists(go_file)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (;;) {
        // One connection per claim, as the queue drain does.
        auto conn = open_queue_db(*ctx);
        if (!conn) return fail(conn.error());
        QueueRepository repo(*conn);
        auto item = repo.claim_next_queued_item();
        if (!item) return fail(item.error());
        if (!*item) return 0;
        std::printf("%s\n", (*item)->item.item_id.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 4 && mode == "seed") return seed(argv[2], std::stol(argv[3]));
    if (argc == 4 && mode == "drain") return drain(argv[2], argv[3]);
    std::fprintf(stderr, "usage: claim_worker seed <dir> <count> | drain <dir> <go-file>\n");
    return 2;
}
