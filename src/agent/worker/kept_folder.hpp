#pragma once

#include <filesystem>
#include <optional>

#include "common/result.hpp"
#include "platform/safe_folder.hpp"

namespace pelmarin {

// The destination folder of a processor's last item, kept open for its next: the items of a
// batch mostly go to one folder, and reaching it afresh through every folder on the way cost
// each item more calls into the system than its copy did. Before it is used again, the kept
// folder is checked to be the one a fresh walk would reach now; where it is not (a folder on
// the way renamed, removed, or replaced by a link), it is walked to afresh.
class KeptFolder {
public:
    // The folder `root`/`below`, as open_destination_folder reaches it (and fails).
    Result<const platform::SafeFolder*> reach(const std::filesystem::path& root, const std::filesystem::path& below);

private:
    std::optional<platform::SafeFolder> kept_;
    std::filesystem::path root_;
    std::filesystem::path below_;
};

}  // namespace pelmarin
