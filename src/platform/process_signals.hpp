#pragma once

namespace pelmarin::platform {

// Makes a file-size limit (ulimit -f) fail the write that would pass it, with the system's "file
// too large" error, instead of ending the process half-way through an import. Called once at
// program start. Windows has no such signal: nothing to do there.
void ignore_file_size_signal();

}  // namespace pelmarin::platform
