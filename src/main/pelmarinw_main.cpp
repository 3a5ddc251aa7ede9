/*
 * Windowless entry point: after the output and signal set-up it registers run_tray, which must
 * happen before run_program starts, and returns that call's result as the exit code.
 */
#include "cli/dispatch.hpp"
#include "cli/tray_entry.hpp"
#include "platform/command_line.hpp"
#include "platform/console.hpp"
#include "platform/process_signals.hpp"
#include "tray/run_tray.hpp"

int main(int argc, char** argv) {
    pelmarin::platform::prepare_console_output();
    pelmarin::platform::ignore_file_size_signal();
    pelmarin::cli::set_tray_runner(pelmarin::tray::run_tray);
    return pelmarin::cli::run_program(pelmarin::cli::ProgramKind::Windowless,
                                       pelmarin::platform::command_line_arguments(argc, argv));
}
