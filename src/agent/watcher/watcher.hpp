#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "common/result.hpp"
#include "common/stop_flag.hpp"
#include "db/app_context.hpp"

namespace pelmarin {

// Watches folders and queues each file once it has stopped changing, until `stop` is set.
// `paths` are folders given on the command line; without them the configuration's [[watch]]
// entries are watched. Only one watcher runs per app-data folder: a running one holds a lock on
// the pid file "pelmarin-watch.pid" there. A watcher that starts while no other processor is
// alive first settles the items a dead one left running. Returns success after `stop` was seen set, or the
// failure that prevented the start. Runs on the calling thread; the host chooses the thread.
Status run_watcher(const AppContext& ctx, std::optional<std::vector<std::filesystem::path>> paths, StopFlag stop);

}  // namespace pelmarin
