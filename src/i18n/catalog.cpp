/*
 * Looks up user-facing texts by key in a table fixed at compile time and fills in their
 * placeholders. translate and translate_en share one binary search, and an unknown key gives a
 * visible marker instead of an error. Filling is a separate step: a caller passes the text it got
 * to fill_positional or fill_named.
 */
#include "i18n/catalog.hpp"

#include <algorithm>

#include "i18n/catalog_table.hpp"

namespace pelmarin {
namespace {

using catalog_detail::CatalogEntry;
using catalog_detail::kCatalog;

constexpr std::string_view kMissingKey = "<missing i18n key>";
constexpr std::string_view kChinese = "zh-CN";

// Lookups are a binary search, so the table must stay strictly sorted by key; a row added
// out of order or twice stops the build instead of silently becoming unreachable.
constexpr bool strictly_sorted() {
    for (std::size_t i = 1; i < kCatalog.size(); ++i) {
        if (!(kCatalog[i - 1].key < kCatalog[i].key)) return false;
    }
    return true;
}
static_assert(strictly_sorted(), "catalog rows must be sorted by key, each key once");

const CatalogEntry* find_entry(std::string_view key) {
    const auto it = std::lower_bound(kCatalog.begin(), kCatalog.end(), key,
                                     [](const CatalogEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound gives the first key not less than the one sought, which may be another:
    // "tui.off" lands on "tui.on". Hence the test for equality.
    if (it == kCatalog.end() || it->key != key) return nullptr;
    return &*it;
}

}  // namespace

std::string_view translate_en(std::string_view key) {
    const CatalogEntry* entry = find_entry(key);
    return entry ? entry->english : kMissingKey;
}

std::string translate(std::string_view key, std::string_view language) {
    if (language == kChinese) {
        const CatalogEntry* entry = find_entry(key);
        // An empty Chinese column counts as untranslated and falls through to English.
        if (entry && !entry->chinese.empty()) return std::string(entry->chinese);
    }
    return std::string(translate_en(key));
}

std::string fill_positional(std::string_view text, std::initializer_list<std::string_view> values) {
    constexpr std::string_view slot = "{}";
    std::string out;
    out.reserve(text.size());
    auto next = values.begin();
    std::size_t pos = 0;
    // "{} deleted, {} skipped." with "3" and "1" gives "3 deleted, 1 skipped." With too few values
    // the later "{}" stay in the text; surplus values are ignored.
    while (next != values.end()) {
        const std::size_t hit = text.find(slot, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(*next++);
        pos = hit + slot.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string fill_named(std::string_view text, std::string_view placeholder, std::string_view value) {
    // An empty placeholder would be found at every position without moving pos forward, so the
    // loop would never end.
    if (placeholder.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit = text.find(placeholder); hit != std::string_view::npos;
         hit = text.find(placeholder, pos)) {
        out.append(text.substr(pos, hit - pos));
        out.append(value);
        pos = hit + placeholder.size();
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace pelmarin
