#pragma once

#include <optional>
#include <string>

namespace pelmarin::platform {

// Whether this system can show a folder picker at all (on Linux: zenity is on PATH).
bool folder_picker_available();

// Shows the modal folder picker and waits for it. The chosen folder as UTF-8 path text, or
// nothing when the user cancelled or the picker could not be shown. The caller leaves the
// terminal screen first: the picker owns the user's attention until it closes.
std::optional<std::string> pick_folder();

}  // namespace pelmarin::platform
