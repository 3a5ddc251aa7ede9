#include "platform/process_signals.hpp"

namespace pelmarin::platform {

// A write past a size quota fails with its own error here; no signal ends the process.
void ignore_file_size_signal() {}

}  // namespace pelmarin::platform
