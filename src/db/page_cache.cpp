#include "db/page_cache.hpp"

#include <algorithm>
#include <mutex>
#include <new>

#include <sqlite3.h>

namespace pelmarin {
namespace {

// SQLite's own page cache, wrapped. When a b-tree rebalances, SQLite swaps two pages' numbers
// through a spare number, the locking page at 1 GiB, and its cache then takes that number for
// the highest it holds until the transaction ends. At every commit the cache drops the pages
// beyond the database's end, and with that highest number far beyond it, SQLite 3.40 walks
// every bucket of the cache's hash table to find none: a commit costs in proportion to the
// pages cached. This layer keeps its own highest number, which a page only passing through the
// spare number does not raise, and passes a truncation on only when some page may lie beyond
// the limit; everything else is the default cache's.
sqlite3_pcache_methods2 base{};
bool installed = false;

struct Cache {
    sqlite3_pcache* inner;
    unsigned spare_page;   // the number SQLite swaps pages through: never a page of the file
    unsigned highest = 0;  // no page held has a higher number (but the spare, in passing)
};

Cache* as_cache(sqlite3_pcache* p) { return reinterpret_cast<Cache*>(p); }

int init(void*) { return base.xInit(base.pArg); }
void shutdown(void*) { base.xShutdown(base.pArg); }

sqlite3_pcache* create(int page_size, int extra_size, int purgeable) {
    sqlite3_pcache* inner = base.xCreate(page_size, extra_size, purgeable);
    if (inner == nullptr) return nullptr;
    auto* cache = new (std::nothrow) Cache{inner, static_cast<unsigned>(0x40000000 / page_size + 1)};
    if (cache == nullptr) {
        base.xDestroy(inner);
        return nullptr;
    }
    return reinterpret_cast<sqlite3_pcache*>(cache);
}

void cachesize(sqlite3_pcache* p, int pages) { base.xCachesize(as_cache(p)->inner, pages); }
int pagecount(sqlite3_pcache* p) { return base.xPagecount(as_cache(p)->inner); }

sqlite3_pcache_page* fetch(sqlite3_pcache* p, unsigned key, int create_flag) {
    Cache* cache = as_cache(p);
    sqlite3_pcache_page* page = base.xFetch(cache->inner, key, create_flag);
    if (page != nullptr) cache->highest = std::max(cache->highest, key);
    return page;
}

void unpin(sqlite3_pcache* p, sqlite3_pcache_page* page, int discard) { base.xUnpin(as_cache(p)->inner, page, discard); }

void rekey(sqlite3_pcache* p, sqlite3_pcache_page* page, unsigned old_key, unsigned new_key) {
    Cache* cache = as_cache(p);
    base.xRekey(cache->inner, page, old_key, new_key);
    if (new_key != cache->spare_page) cache->highest = std::max(cache->highest, new_key);
}

void truncate(sqlite3_pcache* p, unsigned limit) {
    Cache* cache = as_cache(p);
    if (limit > cache->highest) return;
    base.xTruncate(cache->inner, limit);
    cache->highest = limit == 0 ? 0 : limit - 1;
}

void destroy(sqlite3_pcache* p) {
    Cache* cache = as_cache(p);
    base.xDestroy(cache->inner);
    delete cache;
}

void shrink(sqlite3_pcache* p) { base.xShrink(as_cache(p)->inner); }

}  // namespace

void install_page_cache() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_pcache_methods2 found{};
        if (sqlite3_config(SQLITE_CONFIG_GETPCACHE2, &found) != SQLITE_OK || found.xCreate == nullptr) return;
        base = found;
        sqlite3_pcache_methods2 wrapped = base;
        wrapped.iVersion = 1;
        wrapped.pArg = nullptr;
        wrapped.xInit = base.xInit ? init : nullptr;
        wrapped.xShutdown = base.xShutdown ? shutdown : nullptr;
        wrapped.xCreate = create;
        wrapped.xCachesize = cachesize;
        wrapped.xPagecount = pagecount;
        wrapped.xFetch = fetch;
        wrapped.xUnpin = unpin;
        wrapped.xRekey = rekey;
        wrapped.xTruncate = truncate;
        wrapped.xDestroy = destroy;
        wrapped.xShrink = shrink;
        // Refused once SQLite has started (a connection opened earlier in the process): the
        // default cache stays, which only costs time.
        installed = sqlite3_config(SQLITE_CONFIG_PCACHE2, &wrapped) == SQLITE_OK;
    });
}

bool page_cache_installed() { return installed; }

}  // namespace pelmarin
