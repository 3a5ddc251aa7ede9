#include "platform/console.hpp"

namespace pelmarin::platform {

// Terminals take UTF-8 and ANSI sequences as they are.
void prepare_console_output() {}

}  // namespace pelmarin::platform
