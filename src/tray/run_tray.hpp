#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace pelmarin::tray {

// `pelmarinw tray`: puts the icon into the notification area, runs the watcher beside it when
// the configuration lists [[watch]] entries, and returns after Quit. Failures are those of
// start-up.
Status run_tray(const std::filesystem::path& app_data_dir);

}  // namespace pelmarin::tray
