#include "com_reg_cli.hpp"
#include "platform/command_line.hpp"
#include "platform/console.hpp"

int main(int argc, char** argv) {
    // Paths are printed as UTF-8, with "\n" line ends as on Linux.
    pelmarin::platform::prepare_console_output();
    return pelmarin::com_reg::run_com_registration(pelmarin::platform::command_line_arguments(argc, argv));
}
