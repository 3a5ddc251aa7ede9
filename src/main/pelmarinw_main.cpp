#include "cli/dispatch.hpp"
#include "cli/tray_entry.hpp"
#include "platform/command_line.hpp"
#include "tray/run_tray.hpp"

int main(int argc, char** argv) {
    pelmarin::cli::set_tray_runner(pelmarin::tray::run_tray);
    return pelmarin::cli::run_program(pelmarin::cli::ProgramKind::Windowless,
                                       pelmarin::platform::command_line_arguments(argc, argv));
}
