#pragma once

namespace pelmarin {

// Puts SQLite's page cache behind a thin layer that knows the highest page it holds (see
// page_cache.cpp). Must run before SQLite is first used in the process; later calls do nothing.
void install_page_cache();

// Whether SQLite took the layer: false when it had started before install_page_cache ran.
bool page_cache_installed();

}  // namespace pelmarin
