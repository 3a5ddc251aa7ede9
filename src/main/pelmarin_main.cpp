#include "cli/dispatch.hpp"
#include "platform/command_line.hpp"

int main(int argc, char** argv) {
    return pelmarin::cli::run_program(pelmarin::cli::ProgramKind::Console,
                                       pelmarin::platform::command_line_arguments(argc, argv));
}
