#pragma once

#include <ostream>

#include "com_reg_cli.hpp"

namespace pelmarin::com_reg {

// Each writes its result lines to `out` and its "ERROR: " lines to `err` and returns the
// exit code: 0 when the command finished, 1 after an error of install or after a key of the
// registration that uninstall could not remove.
int install_com_registration(const InstallCommand& command, std::ostream& out, std::ostream& err);
int uninstall_com_registration(std::ostream& out, std::ostream& err);
int print_com_registration_status(std::ostream& out);

}  // namespace pelmarin::com_reg
