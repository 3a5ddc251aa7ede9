// Processor time a commit takes as the page cache fills: one random-keyed row a commit into a
// database of 1 KiB pages, as an import's steps write them.
//
//   pelmarin_commit_cost [--sqlite-cache] CACHE_KIB COMMITS FOLDER
//
// --sqlite-cache starts SQLite before the first connection, so that it keeps its own page cache
// instead of ours. Prints the microseconds of processor time a commit took, tenth by tenth.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "db/open_settings.hpp"

namespace {

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    if (argc > 1 && std::string(argv[1]) == "--sqlite-cache") {
        sqlite3_initialize();
        ++arg;
    }
    if (argc - arg != 3) {
        std::fprintf(stderr, "usage: pelmarin_commit_cost [--sqlite-cache] CACHE_KIB COMMITS FOLDER\n");
        return 2;
    }
    const long cache_kib = std::stol(argv[arg]);
    const long commits = std::stol(argv[arg + 1]);
    const std::string path = std::string(argv[arg + 2]) + "/commit_cost.db";
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    auto conn = pelmarin::open_read_write(path);
    if (!conn) {
        std::fprintf(stderr, "%s\n", conn.error().full_message().c_str());
        return 1;
    }
    const std::string setup[] = {"PRAGMA page_size=1024", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=OFF",
                                 "PRAGMA wal_autocheckpoint=32768", "PRAGMA cache_size=-" + std::to_string(cache_kib),
                                 "CREATE TABLE t (id TEXT PRIMARY KEY, v TEXT)"};
    for (const std::string& sql : setup) {
        if (auto done = conn->execute(sql); !done) {
            std::fprintf(stderr, "%s\n", done.error().full_message().c_str());
            return 1;
        }
    }
    std::mt19937_64 rng(1);
    double start = cpu_seconds();
    for (long i = 1; i <= commits; ++i) {
        auto insert = conn->prepare("INSERT INTO t (id, v) VALUES (?1, ?2)");
        if (!insert || !insert->bind(1, std::to_string(rng())).ok() || !insert->bind(2, std::string(100, 'v')).ok() ||
            !insert->run().ok()) {
            std::fprintf(stderr, "insert failed\n");
            return 1;
        }
        if (i % (commits / 10) == 0) {
            const double now = cpu_seconds();
            std::printf("commits %ld: %.1f us each\n", i, (now - start) * 1e6 / static_cast<double>(commits / 10));
            start = now;
        }
    }
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    return 0;
}
