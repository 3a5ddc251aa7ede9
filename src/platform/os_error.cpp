/*
 * Builds the error for an OS code, keeping the number beside its text.
 */
#include "platform/os_error.hpp"

namespace pelmarin::platform {

ErrorChain os_error(int code) { return ErrorChain::from_os(code, os_error_text(code)); }

}  // namespace pelmarin::platform
