/*
 * Writes the id, then blocks the calling thread, looking every 10 ms until the file's info cannot
 * be read, whatever the error.
 */
#include "agent/worker/pause_hook.hpp"

#include <chrono>
#include <thread>

#include "platform/environment.hpp"
#include "platform/file_info.hpp"
#include "platform/paths.hpp"
#include "platform/regular_file.hpp"

namespace pelmarin {

void pause_after_manifest_insert(std::string_view item_id) {
    const auto file = platform::get_env("PELMARIN_TEST_PAUSE_AFTER_MANIFEST");
    if (!file || file->empty()) return;
    const auto path = platform::path_from_utf8(*file);
    // A failed write skips the wait, so the item goes on unpaused.
    if (platform::replace_file_content(path, item_id) != 0) return;
    while (platform::file_info(path).ok()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace pelmarin
