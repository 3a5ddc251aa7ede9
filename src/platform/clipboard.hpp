#pragma once

#include <string>

#include "common/result.hpp"

namespace pelmarin::platform {

// The text on the system clipboard, as UTF-8. Fails with "failed to open clipboard" when the
// clipboard cannot be reached, and with "clipboard does not contain text" (or the system's
// text) when it holds no text.
Result<std::string> read_clipboard_text();

}  // namespace pelmarin::platform
