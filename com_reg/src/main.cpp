#include "com_reg_cli.hpp"
#include "platform/command_line.hpp"

int main(int argc, char** argv) {
    return pelmarin::com_reg::run_com_registration(pelmarin::platform::command_line_arguments(argc, argv));
}
