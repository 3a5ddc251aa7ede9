/*
 * Holds at most one open folder and lends out a pointer into it, which a later reach may
 * invalidate.
 */
#include "agent/worker/kept_folder.hpp"

#include "agent/worker/stored_copy.hpp"

namespace pelmarin {

Result<const platform::SafeFolder*> KeptFolder::reach(const std::filesystem::path& root,
                                                      const std::filesystem::path& below) {
    if (kept_ && root_ == root && below_ == below && kept_->still_reached()) return &*kept_;
    // Emptied before opening, so a failure leaves no folder to reuse.
    kept_.reset();
    PEL_TRY(platform::SafeFolder folder, open_destination_folder(root, below));
    kept_.emplace(std::move(folder));
    root_ = root;
    below_ = below;
    return &*kept_;
}

}  // namespace pelmarin
