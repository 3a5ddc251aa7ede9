#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/model.hpp"
#include "platform/file_info.hpp"
#include "queue/repository/records.hpp"

namespace pelmarin::cli {

// Where a stored copy lies: the target of the configuration as it is now whose root holds it,
// and the components below that root, the copy's own name last. None when it lies outside
// every target.
struct CopyPlace {
    std::optional<Target> holder;
    std::filesystem::path below;
};

// Judges where stored paths lead as the system resolves them, for one undo. A root is the
// folder the system reaches when it opens the root's path (a link there followed, a ".." after
// a link leading to the parent of the link's target), and two roots that reach one folder are
// one folder, however they are spelled. Looked-up folders are remembered for the undo's length.
class CopyPlaces {
public:
    explicit CopyPlaces(const AppConfig& config);

    // The item's own target first, then any other. A path spelled as a root followed by plain
    // names lies there; otherwise the longest folder on the path that the system resolves to a
    // root's folder decides, the rest again plain names (what lies below a root is walked later
    // without following links, so a link there is not this judgement's).
    CopyPlace place_of(const QueueItem& item, const std::filesystem::path& stored);

    // The ids of the targets whose roots reach the holder's folder, the holder's own included.
    std::vector<std::string> targets_on_folder_of(const Target& holder);

    // Whether the stored path names the copy at `place`: the same text, or the same place.
    bool names_place(const QueueItem& item, const std::string& stored_text, const CopyPlace& place);

private:
    std::optional<platform::FileIdentity> identity_of(const std::filesystem::path& folder);

    std::vector<const Target*> with_roots_;  // the targets whose root is absolute
    std::map<std::filesystem::path, std::optional<platform::FileIdentity>> identities_;
};

}  // namespace pelmarin::cli
