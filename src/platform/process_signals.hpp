#pragma once

#include "common/stop_flag.hpp"

namespace pelmarin::platform {

// Makes a file-size limit (ulimit -f) fail the write that would pass it, with the system's "file
// too large" error, instead of ending the process half-way through an import. Called once at
// program start. Windows has no such signal: nothing to do there.
void ignore_file_size_signal();

// From now on the usual requests to end a console program (Linux: SIGTERM and SIGINT; Windows:
// Ctrl+C and Ctrl+Break) set the flag instead of ending the process, so that the loop that reads
// it ends as after any stop and the program closes its files on the way out. A second request
// ends the process at once, as if this had never been called. Called once, by the command that
// runs until it is stopped.
void set_flag_on_end_request(StopFlag flag);

}  // namespace pelmarin::platform
