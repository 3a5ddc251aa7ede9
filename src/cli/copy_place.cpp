/*
 * Works out which configured target holds a stored copy and where the copy lies below that
 * target's root. It first compares paths as spelled, then falls back to the identity of the
 * folders on disk, which finds the same folder under another spelling. The lookups share a cache
 * of folder identities that lives as long as the CopyPlaces object.
 */
#include "cli/copy_place.hpp"

#include "config/targets.hpp"
#include "platform/lexical_path.hpp"
#include "platform/path_contains.hpp"
#include "platform/paths.hpp"

namespace pelmarin::cli {
namespace {

namespace fs = std::filesystem;

// Two paths that contain each other are the same place, so equality follows path_contains' own
// rules for comparing names.
bool same_below(const fs::path& a, const fs::path& b) {
    return platform::path_contains(a, b) && platform::path_contains(b, a);
}

}  // namespace

// Keeps pointers into config.targets, so the configuration must outlive this object and its target
// list must not be changed meanwhile.
CopyPlaces::CopyPlaces(const AppConfig& config) {
    for (const Target& target : config.targets)
        if (has_absolute_root(target)) with_roots_.push_back(&target);
}

std::optional<platform::FileIdentity> CopyPlaces::identity_of(const fs::path& folder) {
    // Failed lookups are cached too, as an empty identity. A folder created after its first lookup
    // therefore stays unknown to this object.
    if (auto known = identities_.find(folder); known != identities_.end()) return known->second;
    std::optional<platform::FileIdentity> identity;
    if (auto info = platform::file_info(folder);
        info.ok() && info->kind == platform::FileKind::Directory && info->identity.known())
        identity = info->identity;
    identities_.emplace(folder, identity);
    return identity;
}

CopyPlace CopyPlaces::place_of(const QueueItem& item, const fs::path& stored) {
    // The item's own target goes first, so it wins when several targets share one root folder.
    std::vector<const Target*> candidates;
    for (const Target* target : with_roots_)
        if (target->target_id == item.target_id) candidates.push_back(target);
    for (const Target* target : with_roots_)
        if (target->target_id != item.target_id) candidates.push_back(target);

    // An empty remainder means the path is the root itself, which is not a copy inside it.
    for (const Target* target : candidates)
        if (auto below = platform::below_as_spelled(target->root_path, stored); below && !below->empty())
            return {*target, std::move(*below)};

    // Spelled otherwise: the longest folder on the path that reaches a root's folder. Below it
    // only plain names may follow; a ".." there is the system's to resolve, and names nothing
    // that an import stores.
    const fs::path spelled = platform::without_dot_components(stored);
    std::vector<fs::path> parts(spelled.begin(), spelled.end());
    fs::path below;
    // Climbs from the deepest folder upwards. For /a/b/c.md the parts are "/", "a", "b", "c.md":
    // the first round tests /a/b with below "c.md", the next /a with "b/c.md". The first part is
    // never taken as a name, and an empty path skips the loop.
    for (std::size_t keep = parts.size(); keep-- > 1;) {
        const fs::path& name = parts[keep];
        if (name.empty() || name == "..") break;
        below = below.empty() ? name : name / below;
        fs::path folder;
        for (std::size_t i = 0; i < keep; ++i) folder /= parts[i];
        const auto identity = identity_of(folder);
        // A folder that is gone or cannot be identified does not end the search, because a parent
        // may still be a root.
        if (!identity) continue;
        for (const Target* target : candidates)
            if (identity_of(target->root_path) == identity) return {*target, below};
    }
    return {};
}

std::vector<std::string> CopyPlaces::targets_on_folder_of(const Target& holder) {
    // The holder's own id always comes first, even when its folder cannot be identified.
    std::vector<std::string> ids{holder.target_id};
    const auto folder = identity_of(holder.root_path);
    if (!folder) return ids;
    for (const Target* target : with_roots_)
        if (target->target_id != holder.target_id && identity_of(target->root_path) == folder)
            ids.push_back(target->target_id);
    return ids;
}

bool CopyPlaces::names_place(const QueueItem& item, const std::string& stored_text, const CopyPlace& place) {
    // Identical text settles it without a lookup, even when the place has no holder.
    if (item.stored_path && stored_text == *item.stored_path) return true;
    if (!place.holder) return false;
    const CopyPlace other = place_of(item, platform::path_from_utf8(stored_text));
    if (!other.holder || !same_below(other.below, place.below)) return false;
    if (other.holder->target_id == place.holder->target_id) return true;
    const auto a = identity_of(other.holder->root_path);
    // Testing a first keeps two unidentified folders from counting as equal.
    return a && a == identity_of(place.holder->root_path);
}

}  // namespace pelmarin::cli
