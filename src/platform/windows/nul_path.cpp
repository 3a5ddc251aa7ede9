/*
 * Supplies the Win32 code for paths that contain a NUL.
 */
#include "platform/nul_path.hpp"

#include <windows.h>

namespace pelmarin::platform {

int nul_path_error_code() { return ERROR_INVALID_NAME; }

}  // namespace pelmarin::platform
