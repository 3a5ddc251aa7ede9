/*
 * Console entry point: output and signal set-up come first, then run_program gets the arguments
 * and its result becomes the exit code.
 */
#include "cli/dispatch.hpp"
#include "platform/command_line.hpp"
#include "platform/console.hpp"
#include "platform/process_signals.hpp"

int main(int argc, char** argv) {
    pelmarin::platform::prepare_console_output();
    pelmarin::platform::ignore_file_size_signal();
    return pelmarin::cli::run_program(pelmarin::cli::ProgramKind::Console,
                                       pelmarin::platform::command_line_arguments(argc, argv));
}
