#pragma once

namespace pelmarin::platform {

// Readies standard output and standard error for the program's UTF-8 text and colour sequences,
// once at start-up: on Windows the console's output code page becomes UTF-8, virtual-terminal
// processing is turned on where the console supports it, and the streams are put in binary mode
// so that "\n" stays one byte as on Linux. Nothing to do on Linux.
void prepare_console_output();

}  // namespace pelmarin::platform
