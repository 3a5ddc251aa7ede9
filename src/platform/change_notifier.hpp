#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace pelmarin::platform {

enum class ChangeKind {
    Create,
    Modify,  // also each side of a rename
    Remove,
    Access,
    Other,
    // Changes were lost (the system's queue overflowed): the folders in `paths` must be
    // examined again in full.
    Rescan,
    // The folders in `paths`, each one given to watch_tree, are no longer watched: deleted,
    // moved away or replaced. Their watches are dropped; watch_tree may be called again for
    // one once a folder stands at its path again.
    Gone,
    // Entries changed whose names cannot stand as components of a path here (usable_listed_name,
    // or a name that reads as "." or ".."): `paths` only show them joined to their folders, to
    // say that they are passed over; nothing is to be done with them. Never on Linux.
    UnusableName,
};

// Paths are the watched folder as it was given, joined with the names below it.
struct ChangeEvent {
    ChangeKind kind = ChangeKind::Other;
    std::vector<std::filesystem::path> paths;
};

// What the notifier delivers: an event, or a failure of the notifier itself.
using ChangeNotice = std::variant<ChangeEvent, ErrorChain>;
using ChangeHandler = std::function<void(ChangeNotice)>;

// Recursive change notification on folders. The handler runs on the notifier's own thread and
// must not block. Destroying the notifier removes every watch and ends that thread.
class ChangeNotifier {
public:
    static Result<std::unique_ptr<ChangeNotifier>> create(ChangeHandler handler);

    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;
    ~ChangeNotifier();

    // Reports changes in the folder and in every folder below it, those created later too,
    // except inside the folders of `skip` (and their subfolders), judged on real locations so
    // that a link to or from a skipped folder cannot hide it. A folder that appears later
    // is reported as one Create event listing the files already in it. A folder that was
    // watched before and reported Gone may be given again.
    Status watch_tree(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& skip);

    struct Impl;

private:
    explicit ChangeNotifier(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelmarin::platform
